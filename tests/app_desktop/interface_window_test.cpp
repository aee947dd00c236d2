// The play screen's buttons and the end screens in the window under a virtual display: clicks go through
// SDL's own mouse events, pictures are read back from the device.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "app/desktop/interface.h"
#include "app/desktop/session.h"
#include "app_desktop/window_support.h"
#include "feedback/sound_button.h"
#include "feedback/tutorial.h"
#include "match/team.h"
#include "match/winner_decider.h"
#include "platform/audio/source.h"
#include "platform/services/prefs.h"
#include "platform/ui/button.h"
#include "platform/ui/widgets.h"
#include "player/player.h"

namespace tf::desktop {
namespace {
using engine::Vector2;
using namespace test;

// The object under the level's interface at `path`, or null.
SceneObject* InInterface(std::string_view path) {
    for (const auto& o : engine::Engine::Require().ActiveScene().Roots())
        if (o->Name() == "Interface")
            if (Transform* t = o->GetTransform().Find(path)) return &t->GetObject();
    return nullptr;
}

// Where the mouse must be, in window pixels, to stand on the middle of a button.
Vector2 WindowPointOf(const engine::Button& button, const Picture& window) {
    const engine::Rect r = button.ScreenRect();
    return InterfaceToWindow({r.x + r.width / 2, r.y + r.height / 2}, window.width, window.height);
}

void PushMouse(Uint32 type, Vector2 at) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = static_cast<int>(at.x);
        e.motion.y = static_cast<int>(at.y);
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = static_cast<int>(at.x);
        e.button.y = static_cast<int>(at.y);
    }
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// A press on `at`, dragged away and back (as a thumb wobbles), then released there: a click.
void ClickWithWobble(PlaySession& s, Vector2 at) {
    PushMouse(SDL_MOUSEBUTTONDOWN, at);
    StepFrames(s, 2);
    PushMouse(SDL_MOUSEMOTION, at + Vector2{0, 150});
    StepFrames(s, 10);
    PushMouse(SDL_MOUSEMOTION, at);
    StepFrames(s, 1);
    PushMouse(SDL_MOUSEBUTTONUP, at);
    StepFrames(s, 2);
}

// Pixels in a square of `half` around a point that are the sound-off picture's red cross.
int CrossPixels(const Picture& p, Vector2 at, int half) {
    return CountAround(p, at, half,
                       [](const std::uint8_t* c) { return c[0] > 180 && c[1] < 120 && c[2] < 110; });
}

// The sound switch mutes and unmutes through the pointer, shows which it is, and the choice outlasts a
// restart; the restart button plays the level again from its start in the middle of the match. Neither
// press moves the figure, though the thumb wobbles on the button.
TEST(InterfaceWindow, TheSoundAndRestartButtonsWorkThroughThePointer) {
    TempDir data;
    PlaySession s(Options(data, {.scene = "Level 2", .seed = 1}));
    engine::Engine::Scope scope(s.Engine());
    StepFrames(s, 90);  // the cover has faded, the match runs
    s.Render();
    Picture shot = s.ReadPixels();

    auto* sound = FindObjectOfType<SoundButton>();
    auto* restart = InInterface("PlayRestartButton") ? InInterface("PlayRestartButton")->GetComponent<engine::Button>()
                                                     : nullptr;
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(restart, nullptr);
    EXPECT_TRUE(sound->IsSoundEnabled());
    EXPECT_EQ(engine::AudioListener::Volume(), 1.0f);
    const Vector2 soundAt = WindowPointOf(*sound->GetComponent<engine::Button>(), shot);
    // Only the badge's round face is looked at: red things of the level may show round it.
    EXPECT_EQ(CrossPixels(shot, soundAt, 16), 0) << "the on picture has no cross";

    Player* player = FindObjectOfType<Player>();
    ASSERT_NE(player, nullptr);
    const engine::Vector3 before = player->GetTransform().Position();
    ClickWithWobble(s, soundAt);
    EXPECT_FALSE(sound->IsSoundEnabled());
    EXPECT_EQ(engine::AudioListener::Volume(), 0.0f);
    const engine::Vector3 after = player->GetTransform().Position();
    EXPECT_LT(glm::distance(before, after), 0.05f) << "the press on the button steered the figure";
    s.Render();
    shot = s.ReadPixels();
    EXPECT_GT(CrossPixels(shot, soundAt, 16), 40) << "no crossed-out speaker after muting";

    // Restart in the middle of the match; the choice of sound holds in the level played again.
    const int starts = engine::Prefs::GetInt("LevelKey", 1);
    Ref<Player> old(player);
    ClickWithWobble(s, WindowPointOf(*restart, shot));
    StepFrames(s, 2);
    EXPECT_FALSE(old) << "the level was not loaded again";
    EXPECT_EQ(engine::SceneManager::ActiveScene().Name(), "Level 2");
    EXPECT_EQ(engine::Prefs::GetInt("LevelKey", 1), starts + 1) << "the new start was not counted";
    sound = FindObjectOfType<SoundButton>();
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(sound->IsSoundEnabled());
    EXPECT_EQ(engine::AudioListener::Volume(), 0.0f);

    StepFrames(s, 30);
    s.Render();
    shot = s.ReadPixels();
    ClickWithWobble(s, WindowPointOf(*sound->GetComponent<engine::Button>(), shot));
    EXPECT_TRUE(sound->IsSoundEnabled());
    EXPECT_EQ(engine::AudioListener::Volume(), 1.0f);
}

bool Overlap(const DrawnWidget& a, const DrawnWidget& b) {
    constexpr float slack = 1.0f;  // shared edges do not count
    return a.min.x < b.max.x - slack && b.min.x < a.max.x - slack && a.min.y < b.max.y - slack &&
           b.min.y < a.max.y - slack;
}

bool IsUnder(const SceneObject* o, const SceneObject* root) {
    for (; o; o = o->Parent())
        if (o == root) return true;
    return false;
}

// Something of the widget can be seen: a faded-out cover or caption cannot lie over anything.
bool Visible(const DrawnWidget& w) {
    if (const auto* image = w.object->GetComponent<engine::Image>(); image && image->GetColor().a > 0.01f) return true;
    const auto* label = w.object->GetComponent<engine::TextLabel>();
    return label && !label->Text().empty() && label->GetColor().a > 0.01f;
}

// The play screen's own widgets lie apart and on the screen: the level's name (which reads the scene's),
// the share bar, the two corner buttons and the tutorial's caption.
void ExpectPlayScreenWidgetsApart(PlaySession& s) {
    s.Render();
    const Picture shot = s.ReadPixels();
    SceneObject* name = InInterface("LevelName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetComponent<engine::TextLabel>()->Text(), "Level 1");
    std::vector<const DrawnWidget*> hud;
    for (SceneObject* o : {name, InInterface("ShareBar"), InInterface("PlayRestartButton"), InInterface("SoundButton")}) {
        ASSERT_NE(o, nullptr);
        hud.push_back(Drawn(s, o));
        ASSERT_NE(hud.back(), nullptr) << o->Name() << " is not drawn";
    }
    const auto* tutorial = FindObjectOfType<TutorialActivity>();
    ASSERT_NE(tutorial, nullptr);
    Transform* backing = tutorial->GetTransform().Find("Backing");
    ASSERT_NE(backing, nullptr);
    hud.push_back(Drawn(s, &backing->GetObject()));
    ASSERT_NE(hud.back(), nullptr) << "the tutorial's caption is not shown";
    for (std::size_t i = 0; i < hud.size(); ++i) {
        const DrawnWidget& a = *hud[i];
        EXPECT_TRUE(a.min.x >= 0 && a.min.y >= 0 && a.max.x <= shot.width && a.max.y <= shot.height)
            << a.object->Name() << " leaves the screen";
        for (std::size_t j = i + 1; j < hud.size(); ++j)
            EXPECT_FALSE(Overlap(a, *hud[j])) << a.object->Name() << " overlaps " << hud[j]->object->Name();
    }
}

// At phone and desktop sizes, in the tutorial (which has the most on screen: the level's caption, the
// tutorial's caption and the hand over the enemy cable), both end screens are clean: the play screen's
// captions, hints and restart button are gone, nothing is drawn over the title or the screen's button,
// and no white caption pixel lies over the title's letters.
TEST(InterfaceWindow, EndScreensAreCleanAtPhoneAndDesktopSizes) {
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{540, 960}, Size{1080, 1920}, Size{1920, 1080}, Size{1024, 768}}) {
        for (const bool win : {false, true}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + (win ? " win" : " lose"));
            TempDir data;
            PlaySession s(
                Options(data, {.scene = "Level 1", .width = size.width, .height = size.height, .seed = 1}));
            engine::Engine::Scope scope(s.Engine());
            StepFrames(s, 30);
            if (!win) ExpectPlayScreenWidgetsApart(s);
            // The tutorial's caption and the hand over the enemy cable, shown during play.
            const auto* tutorial = FindObjectOfType<TutorialActivity>();
            const auto* pullOut = FindObjectOfType<TutoriaPullOutTrigger>();
            ASSERT_TRUE(tutorial && pullOut);
            Ref<SceneObject> tutorialCanvas(&tutorial->GetObject());
            Transform* hand = pullOut->GetTransform().Find("HintCanvas");
            ASSERT_NE(hand, nullptr);
            Ref<SceneObject> hintCanvas(&hand->GetObject());
            ASSERT_TRUE(tutorialCanvas->ActiveInHierarchy() && hintCanvas->ActiveInHierarchy());
            auto* decider = FindObjectOfType<WinnerDecider>();
            ASSERT_NE(decider, nullptr);
            Team* side = nullptr;
            for (Team* t : FindObjectsOfType<Team>())
                if ((t->TeamId() == TeamId::First) == win && t->TeamId() != TeamId::Netural && !side) side = t;
            ASSERT_NE(side, nullptr);
            decider->EndGame(side);
            StepFrames(s, static_cast<int>(((win ? WinnerDecider::kWinScreenDelay : WinnerDecider::kLoseScreenDelay) + 0.5) * 60));
            s.Render();
            const Picture shot = s.ReadPixels();
            Keep("end_" + std::to_string(size.width) + "x" + std::to_string(size.height) +
                     (win ? "_win.png" : "_lose.png"),
                 shot);

            SceneObject* screen = InInterface(win ? "WinScreen" : "LoseScreen");
            ASSERT_NE(screen, nullptr);
            ASSERT_TRUE(screen->ActiveInHierarchy());
            SceneObject* title = InInterface(win ? "WinScreen/Title" : "LoseScreen/Title");
            SceneObject* button = InInterface(win ? "WinScreen/NextButton" : "LoseScreen/RestartButton");
            ASSERT_TRUE(title && button);
            EXPECT_EQ(title->GetComponent<engine::TextLabel>()->Text(), win ? "LEVEL COMPLETE" : "LEVEL FAILED");

            // What the tutorial and the play screen showed is gone.
            EXPECT_FALSE(InInterface("Caption")->ActiveInHierarchy());
            EXPECT_FALSE(InInterface("PlayRestartButton")->ActiveInHierarchy());
            EXPECT_FALSE(tutorialCanvas->ActiveInHierarchy()) << "the tutorial's caption still shows";
            EXPECT_FALSE(hintCanvas->ActiveInHierarchy()) << "the hand over the enemy cable still shows";

            // Nothing in front of the screen's veil lies over its title or its button. What the veil
            // covers (the world and the widgets hung in it) is the dimmed background.
            const DrawnWidget* veil = Drawn(s, screen);
            const DrawnWidget* titleAt = Drawn(s, title);
            const DrawnWidget* buttonAt = Drawn(s, button);
            ASSERT_TRUE(veil && titleAt && buttonAt);
            bool inFront = false;
            for (const DrawnWidget& w : s.Interface().Widgets()) {
                if (&w == veil) {
                    inFront = true;
                    continue;
                }
                if (!inFront || IsUnder(w.object, screen) || !Visible(w)) continue;
                EXPECT_FALSE(Overlap(w, *titleAt)) << "\"" << w.object->Name() << "\" lies over the title";
                EXPECT_FALSE(Overlap(w, *buttonAt)) << "\"" << w.object->Name() << "\" lies over the button";
            }
            // All of the title and its button are on the screen.
            for (const DrawnWidget* w : {titleAt, buttonAt}) {
                EXPECT_GE(w->min.x, 0.0f);
                EXPECT_GE(w->min.y, 0.0f);
                EXPECT_LE(w->max.x, static_cast<float>(shot.width));
                EXPECT_LE(w->max.y, static_cast<float>(shot.height));
            }
            // No caption's white over the title's letters (the title is yellow or red, the veil dark).
            int white = 0, letters = 0;
            for (int y = static_cast<int>(titleAt->min.y); y < static_cast<int>(titleAt->max.y); ++y)
                for (int x = static_cast<int>(titleAt->min.x); x < static_cast<int>(titleAt->max.x); ++x) {
                    if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
                    const std::uint8_t* c = shot.At(x, y);
                    if (c[0] > 215 && c[1] > 215 && c[2] > 215) ++white;
                    if (c[0] > 200 && c[2] < 110) ++letters;
                }
            EXPECT_EQ(white, 0) << "caption pixels over the title";
            EXPECT_GT(letters, 200) << "the title's letters are not where its rectangle is";
        }
    }
}

}  // namespace
}  // namespace tf::desktop
