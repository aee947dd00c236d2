#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run/types.h"
#include "carrying/rope_handler.h"
#include "feedback/tutorial.h"
#include "match/building.h"
#include "platform/io/loader.h"
#include "platform/motion/tween.h"
#include "platform/ui/input.h"
#include "platform/ui/widgets.h"
#include "player/player.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// Up into Home's pick-up socket and wait for the rope, right along the row into Middle's west socket,
// which takes the rope for its west socket, where it soon captures Middle; then up into that socket with
// empty hands, which pulls the rope out again.
constexpr const char* kInput = R"({"samples": [
  {"time": 0.0, "pointer": true, "position": [540, 1400], "joystick": [0, 1]},
  {"time": 0.85, "pointer": false, "joystick": [0, 0]},
  {"time": 1.6, "pointer": true, "joystick": [1, 0]},
  {"time": 3.35, "pointer": false, "joystick": [0, 0]},
  {"time": 5.0, "pointer": true, "joystick": [0, 1]},
  {"time": 5.5, "pointer": false, "joystick": [0, 0]}
]})";

// What the player sees of the tutorial: the caption's text and visibility, and which arrows show.
struct View {
    std::string text;
    bool caption = false;
    bool backing = false;
    bool arrows[3] = {false, false, false};
    bool hint = false;
    friend bool operator==(const View& a, const View& b) {
        return a.text == b.text && a.caption == b.caption && a.backing == b.backing && a.arrows[0] == b.arrows[0] &&
               a.arrows[1] == b.arrows[1] && a.arrows[2] == b.arrows[2] && a.hint == b.hint;
    }
};

std::string Describe(double time, const View& v) {
    std::string s = std::to_string(static_cast<int>(time * 10 + 0.5)) + ": \"" + v.text + "\"";
    s += v.caption ? " shown" : " hidden";
    s += v.backing ? "/shown" : "/hidden";
    for (int i = 0; i < 3; ++i)
        if (v.arrows[i]) s += " arrow" + std::to_string(i + 1);
    if (v.hint) s += " hint";
    return s;
}

class TutorialLevel : public ::testing::Test {
protected:
    void SetUp() override {
        app::RegisterAllTypes();
        e.LoadScene([] { io::LoadSceneFile(SourceDir() + "/tests/scenes/tutorial_level.json", SourceDir() + "/assets"); },
                    "Tutorial");
        caption = Named<engine::TextLabel>("Caption");
        backing = Named<engine::Image>("Backing");
        activity = Named<TutorialActivity>("Caption");
        hint = &Named<TutoriaPullOutTrigger>("Hint")->GetTransform().Find("HintCanvas")->GetObject();
        player = Named<Player>("Player");
        home = Named<Building>("Home");
        middle = Named<Building>("Middle");
        stray = Named<Rope>("Stray");
        ASSERT_TRUE(caption && backing && activity && hint && player && home && middle && stray);
        // Hidden arrows escape the scene search: they are roots of the scene.
        for (const auto& root : SceneManager::ActiveScene().Roots())
            for (int i = 0; i < 3; ++i)
                if (root->Name() == "Arrow" + std::to_string(i + 1)) arrowObjects[i] = root.get();
        ASSERT_TRUE(arrowObjects[0] && arrowObjects[1] && arrowObjects[2]);
        last = Now();
        journal.push_back(Describe(0, last));
    }
    void Play() { e->Get<engine::InputSystem>().SetSource(engine::RecordedInput::Parse(kInput, "tutorial_input.json")); }
    View Now() const {
        View v;
        v.text = caption->Text();
        v.caption = caption->GetObject().ActiveSelf();
        v.backing = backing->GetObject().ActiveSelf();
        for (int i = 0; i < 3; ++i) v.arrows[i] = arrowObjects[i] && arrowObjects[i]->ActiveSelf();
        v.hint = hint && hint->ActiveSelf();
        return v;
    }
    // Runs `seconds`, noting every change of the view with its time in tenths of a second.
    void Watch(double seconds) {
        for (std::int64_t f = 0; f < static_cast<std::int64_t>(seconds * 60 + 0.5); ++f) {
            e.Frames(1);
            const View v = Now();
            if (!(v == last)) journal.push_back(Describe(e->Now(), v));
            last = v;
        }
    }

    TestEngine e;
    engine::TextLabel* caption = nullptr;
    engine::Image* backing = nullptr;
    TutorialActivity* activity = nullptr;
    SceneObject* arrowObjects[3] = {nullptr, nullptr, nullptr};
    SceneObject* hint = nullptr;
    Player* player = nullptr;
    Building* home = nullptr;
    Building* middle = nullptr;
    Rope* stray = nullptr;
    View last;
    std::vector<std::string> journal;
};

TEST_F(TutorialLevel, RecordedPlayWalksThroughTheCaptionsStageByStage) {
    Play();
    Watch(8);
    // Breaking an enemy rope hides the pull-out hint, also after the tutorial has ended.
    player->RopeHandler()->BreakeEnemyRope(stray, nullptr);
    Watch(0.1);
    EXPECT_THAT(journal, ::testing::ElementsAre(
                             "0: \"\" shown/shown arrow1 hint",
                             "12: \"Set the Cable!\" shown/shown arrow2 hint",    // the rope is taken at Home
                             "38: \"Set the Cable!\" hidden/hidden hint",         // and plugged into Middle
                             "43: \"Pull Out the Cable!\" shown/shown arrow3 hint",  // Middle is captured
                             "59: \"Pull Out the Cable!\" hidden/hidden hint",    // the rope is pulled out
                             "80: \"Pull Out the Cable!\" hidden/hidden"));
    EXPECT_FALSE(activity->IsEnabled());
    EXPECT_EQ(middle->TeamId(), TeamId::First);

    // Ended for good: later changes of either building leave everything as it is.
    home->AddPickedRope(stray);
    middle->AddSetedRope(stray);
    EXPECT_EQ(Now(), last);
}

TEST_F(TutorialLevel, ASecondRopeTakenInThePullStageRestoresTheSetTextOnly) {
    Play();
    Watch(4.5);
    ASSERT_EQ(Now().text, TutorialActivity::PullOut);
    home->AddPickedRope(stray);
    const View v = Now();
    EXPECT_EQ(v.text, TutorialActivity::SetCable);
    EXPECT_TRUE(v.arrows[1]);
    EXPECT_TRUE(v.arrows[2]);
    EXPECT_TRUE(v.caption) << "the caption stays as the pull stage left it";
    middle->AddSetedRope(stray);
    EXPECT_FALSE(activity->IsEnabled());
    EXPECT_FALSE(Now().caption);
    EXPECT_FALSE(Now().arrows[2]);
    EXPECT_TRUE(Now().arrows[1]) << "only the set stage's end hides the second arrow";
}

TEST_F(TutorialLevel, ACaptureBeforeAnyRopeIsSetStillLeadsToThePullStageAndItsEnd) {
    middle->CapturingSystem().ApplyEnergy(2, *home->CapturingSystem().CurrentTeam());
    ASSERT_EQ(middle->TeamId(), TeamId::First);
    EXPECT_EQ(Now().text, TutorialActivity::PullOut);
    EXPECT_TRUE(Now().arrows[2]);
    middle->AddSetedRope(stray);
    EXPECT_FALSE(activity->IsEnabled());
    EXPECT_FALSE(Now().caption || Now().backing || Now().arrows[2]);
}

TEST(TextAnimator, TheWobbleTurnsToFourAnglesOneSwingEach) {
    TestEngine e;
    app::RegisterAllTypes();
    e.LoadScene([] {
        io::LoadSceneText(R"({"objects": [{"id": "t", "name": "T", "components": [
            {"type": "TextAnimator", "_duration": 0.25}]}]})", "wobble.json", SourceDir() + "/assets");
    });
    auto* animator = Named<TextAnimator>("T");
    ASSERT_TRUE(animator);
    animator->DoRotation();
    const float angles[] = {4.0f, 357.0f, 2.0f, 0.0f};
    for (float angle : angles) {
        e.Frames(15);
        const float z = animator->GetTransform().EulerAnglesWorld().z;
        EXPECT_NEAR(std::min(std::abs(z - angle), 360.0f - std::abs(z - angle)), 0.0f, 1e-3f) << angle;
    }
    EXPECT_EQ(engine::Tweens::ActiveCount(), 0);
}

}  // namespace
}  // namespace tf::test
