/*
 * Loads the Interface template into a small level with two teams and checks which of its parts
 * show at the start, during play and after the game has ended. Overrides in the level's JSON wire
 * the two end-screen buttons to FakeLevels, so a tap travels from recorded input through the
 * button to a command that notes its own name. The fake's type and commands have to be registered
 * before the level is loaded, because the JSON refers to them by name. Parts of the interface are
 * looked up by path under its root object.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "feedback/sound_button.h"
#include "levels/level_ui.h"
#include "match/match_engine.h"
#include "match/winner_decider.h"
#include "platform/audio/source.h"
#include "platform/ui/button.h"
#include "platform/ui/input.h"
#include "platform/ui/joystick.h"
#include "platform/ui/widgets.h"
#include "presentation/multi_color_slider.h"

namespace tf {
namespace {

using test::MatchEngine;
using ::testing::ElementsAre;

// Stands in for the level flow: offers the two commands the end screens call.
class FakeLevels final : public Component {
public:
    // Names in call order; the test compares the whole list, so one tap that called its command
    // twice would fail too.
    std::vector<std::string> calls;
    void LoadNextLevel() { calls.push_back("LoadNextLevel"); }
    void RestartLevel() { calls.push_back("RestartLevel"); }
};

// An override key is a path below the template's root that ends in a component type:
// "WinScreen/NextButton/Button" sets fields of the Button on NextButton. The method strings have
// to match the names passed to RegisterCommand.
constexpr std::string_view kLevel = R"({"objects": [
  {"id": "blue", "name": "Blue", "template": "Team", "overrides": {"Team": {"_teamId": "First"}}},
  {"id": "red", "name": "Red", "template": "Team", "overrides": {"Team": {"_teamId": "Second"}}},
  {"id": "levels", "name": "Levels", "components": [{"type": "FakeLevels"}]},
  {"id": "ui", "template": "Interface", "overrides": {
    "WinScreen/NextButton/Button": {"_onClick": {"target": "@levels/FakeLevels", "method": "LoadNextLevel"}},
    "LoseScreen/RestartButton/Button": {"_onClick": {"target": "@levels/FakeLevels", "method": "RestartLevel"}},
    "Caption/Text/TextLabel": {"_text": "Take the tower!"}}}
]})";

// Tests call this after making their engine and before Load, which needs the type to build the
// "levels" object.
void RegisterFakeLevels() {
    io::Registry::Instance().Register<FakeLevels>("FakeLevels");
    engine::RegisterCommand<FakeLevels>("LoadNextLevel", &FakeLevels::LoadNextLevel);
    engine::RegisterCommand<FakeLevels>("RestartLevel", &FakeLevels::RestartLevel);
}

// Goes through the transform so that hidden parts such as WinScreen are found as well. The path
// must name an existing child, since the result of Find is dereferenced at once; nullptr means
// only that no root is called "Interface".
SceneObject* Part(MatchEngine& e, std::string_view path) {
    for (const auto& o : e->ActiveScene().Roots())
        if (o->Name() == "Interface") return &o->GetTransform().Find(path)->GetObject();
    return nullptr;
}

// Presses and releases the pointer at the centre of `button` through recorded input, from now on.
void Tap(MatchEngine& e, const engine::Button& button) {
    // Sample times count on the engine's clock, so they are offset from Now(). With t = 2.0 the
    // press comes at 2.05 and the release at 2.15, and the run of 0.3 s ends at 2.3, after both.
    const engine::Rect r = button.ScreenRect();
    const double t = e->Now();
    e->Get<engine::InputSystem>().SetSource(engine::RecordedInput::Parse(
        fmt::format(R"({{"samples": [{{"time": {}, "pointer": true, "position": [{}, {}]}},
                                     {{"time": {}, "pointer": false}}]}})",
                    t + 0.05, r.x + r.width / 2, r.y + r.height / 2, t + 0.15),
        "tap.json"));
    e.Seconds(0.3);
}

TEST(InterfaceTemplate, StartsWithTheBarCaptionAndJoystickAndBothScreensHidden) {
    MatchEngine e;
    RegisterFakeLevels();
    e.Load(kLevel);
    EXPECT_FALSE(Part(e, "WinScreen")->ActiveSelf());
    EXPECT_FALSE(Part(e, "LoseScreen")->ActiveSelf());
    EXPECT_TRUE(Part(e, "JoystickCanvas")->ActiveInHierarchy());
    EXPECT_NE(Part(e, "JoystickCanvas")->GetComponent<engine::FloatingJoystick>(), nullptr);
    ASSERT_NE(Part(e, "ShareBar")->GetComponent<MultiColorSlider>(), nullptr);
    EXPECT_EQ(Part(e, "ShareBar")->GetComponent<engine::Image>()->GetSprite()->Texture()->AssetName(),
              "ShareBar");
    EXPECT_EQ(Part(e, "Caption/Text")->GetComponent<engine::TextLabel>()->Text(), "Take the tower!");

    // The caption goes after 3 s and a 1 s fade, the cover in half a second.
    e.Seconds(4.1);
    EXPECT_EQ(Part(e, "Caption/Text")->GetComponent<engine::TextLabel>()->GetColor().a, 0.0f);
    EXPECT_EQ(Part(e, "Caption")->GetComponent<engine::Image>()->GetColor().a, 0.0f);
    EXPECT_EQ(Part(e, "BlackScreen")->GetComponent<engine::Image>()->GetColor().a, 0.0f);
}

// A tap where the button will be does nothing while its screen is hidden; once the screen shows, the
// same tap calls the level flow's command, and the button pulses.
TEST(InterfaceTemplate, EndScreenButtonsCallTheLevelFlowOnceShown) {
    struct Case {
        const char* team;
        // Seconds from the end of the game until the end screen is up; the test waits 0.05 s
        // longer to be past the change.
        double wait;
        const char* button;
        const char* call;
    };
    const Case cases[] = {{"Blue", 1.0, "WinScreen/NextButton", "LoadNextLevel"},
                          {"Red", 3.0, "LoseScreen/RestartButton", "RestartLevel"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        MatchEngine e;
        RegisterFakeLevels();
        e.Load(kLevel);
        auto* levels = FindObjectOfType<FakeLevels>();
        const engine::Button& button = *Part(e, c.button)->GetComponent<engine::Button>();
        Tap(e, button);
        EXPECT_TRUE(levels->calls.empty());

        // Blue as the argument brings up WinScreen, Red brings up LoseScreen.
        FindObjectOfType<WinnerDecider>()->EndGame(test::Named<Team>(c.team));
        e.Seconds(c.wait + 0.05);
        ASSERT_TRUE(button.IsShown());
        EXPECT_FALSE(Part(e, "JoystickCanvas")->ActiveSelf());
        EXPECT_FALSE(Part(e, "ShareBar")->ActiveSelf());
        Tap(e, button);
        EXPECT_THAT(levels->calls, ElementsAre(c.call));
        // Any scale other than 1 will do, because the exact value depends on where in its swing
        // the pulse is when the tap has run.
        EXPECT_NE(button.GetTransform().LocalScale(), engine::Vector3(1.0f));
    }
}

// The sound switch in its corner toggles the listener's volume and its picture at a tap, during play
// and over an end screen, where the restart icon, the caption and the bar have gone.
TEST(InterfaceTemplate, TheSoundSwitchTogglesItsPictureAndStaysOverTheEndScreen) {
    MatchEngine e;
    RegisterFakeLevels();
    e.Load(kLevel);
    // Gives the components their first frame before the picture is read.
    e.Frames(1);
    auto* sound = Part(e, "SoundButton")->GetComponent<SoundButton>();
    const engine::Button& tap = *Part(e, "SoundButton")->GetComponent<engine::Button>();
    // Looks the sprite up anew at each call, so it reports the picture shown at that moment.
    auto picture = [&] { return Part(e, "SoundButton")->GetComponent<engine::Image>()->GetSprite()->Texture()->AssetName(); };
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(picture(), "SoundOn");
    EXPECT_NE(Part(e, "PlayRestartButton")->GetComponent<RestartButton>(), nullptr);
    // Checks only the wiring of the restart button, without tapping it.
    EXPECT_EQ(Part(e, "PlayRestartButton")->GetComponent<engine::Button>()->OnClick().method, "OnButtonClicked");

    Tap(e, tap);
    EXPECT_FALSE(sound->IsSoundEnabled());
    EXPECT_EQ(engine::AudioListener::Volume(), 0.0f);
    EXPECT_EQ(picture(), "SoundOff");

    FindObjectOfType<WinnerDecider>()->EndGame(test::Named<Team>("Red"));
    // Red's win leads to the lose screen, so its delay is the one to wait for.
    e.Seconds(WinnerDecider::kLoseScreenDelay + 0.05);
    // ActiveInHierarchy is false for a part hidden through a parent too, so these checks hold
    // whichever object was switched off.
    EXPECT_FALSE(Part(e, "PlayRestartButton")->ActiveInHierarchy());
    EXPECT_FALSE(Part(e, "Caption")->ActiveInHierarchy());
    EXPECT_FALSE(Part(e, "ShareBar")->ActiveInHierarchy());
    ASSERT_TRUE(tap.IsShown());
    Tap(e, tap);
    EXPECT_TRUE(sound->IsSoundEnabled());
    EXPECT_EQ(engine::AudioListener::Volume(), 1.0f);
    EXPECT_EQ(picture(), "SoundOn");
}

}  // namespace
}  // namespace tf
