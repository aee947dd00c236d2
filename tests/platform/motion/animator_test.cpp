/*
 * Drives an Animator through a small three-state controller and checks when its state changes.
 * Play acts inside the call, whereas SetTrigger only records a name that a later frame matches
 * against the transitions leaving the current state. The tests therefore alternate calls with
 * Frames, and look at the pending triggers to tell a consumed one from one still waiting. Validate
 * is tested on the controller data alone, with no engine running.
 */
#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "platform/motion/animator.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using namespace tf::engine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

AnimatorController BotController() {
    AnimatorController c;
    c.states = {"Idle", "Running", "RopeRunning"};
    c.triggers = {"Run", "RopeRun", "Idle"};
    // Each entry reads from, trigger, to, and an empty from matches any state. Running and
    // RopeRunning have no exits of their own, so Idle is the one trigger that leads out of them.
    c.transitions = {{"Idle", "Run", "Running"}, {"Idle", "RopeRun", "RopeRunning"}, {"", "Idle", "Idle"}};
    return c;
}

// The tests that call this create their TestEngine first, so that the new object has an engine to
// live in.
Animator* MakeAnimator(AnimatorController c = BotController()) {
    auto* a = SceneObject::Create("Bot")->AddComponent<Animator>();
    a->SetController(std::move(c));
    return a;
}

TEST(Animator, StartsInTheDefaultStateAndPlaySwitchesAtOnce) {
    TestEngine t;
    Animator* a = MakeAnimator();
    EXPECT_EQ(a->CurrentState(), "Idle");
    a->Play("RopeRunning");
    EXPECT_EQ(a->CurrentState(), "RopeRunning");
    auto c = BotController();
    c.defaultState = "Running";
    EXPECT_EQ(MakeAnimator(c)->CurrentState(), "Running");
}

TEST(Animator, TriggerIsConsumedByAMatchingTransitionAtTheNextEvaluation) {
    TestEngine t;
    Animator* a = MakeAnimator();
    a->SetTrigger("Run");
    EXPECT_EQ(a->CurrentState(), "Idle");  // evaluated in the frame, not in the call
    EXPECT_THAT(a->PendingTriggers(), ElementsAre("Run"));
    t.Frames(1);
    EXPECT_EQ(a->CurrentState(), "Running");
    EXPECT_THAT(a->PendingTriggers(), IsEmpty());
}

TEST(Animator, TriggerWithoutATransitionFromTheCurrentStateStaysPending) {
    TestEngine t;
    Animator* a = MakeAnimator();
    a->Play("Running");
    a->SetTrigger("RopeRun");  // only Idle leads to RopeRunning
    // Several frames pass to show that an unmatched trigger neither expires nor is dropped after a
    // failed evaluation.
    t.Frames(3);
    EXPECT_EQ(a->CurrentState(), "Running");
    EXPECT_TRUE(a->IsTriggerSet("RopeRun"));
    a->Play("Idle");  // playing keeps pending triggers, which then act
    EXPECT_EQ(a->CurrentState(), "Idle");
    t.Frames(1);
    EXPECT_EQ(a->CurrentState(), "RopeRunning");
}

TEST(Animator, ResetTriggerAndAnyStateTransitions) {
    TestEngine t;
    Animator* a = MakeAnimator();
    a->SetTrigger("Run");
    a->SetTrigger("RopeRun");
    // Both triggers are withdrawn before a frame has evaluated them, so neither may cause a
    // transition.
    a->ResetTrigger("Run");
    a->ResetTrigger("RopeRun");
    t.Frames(1);
    EXPECT_EQ(a->CurrentState(), "Idle");
    a->Play("RopeRunning");
    a->SetTrigger("Idle");
    t.Frames(1);
    EXPECT_EQ(a->CurrentState(), "Idle");
    EXPECT_FALSE(a->IsTriggerSet("Idle"));
}

TEST(Animator, OneTransitionPerFrameAndNoneWhileDisabled) {
    TestEngine t;
    Animator* a = MakeAnimator();
    a->Play("Running");
    a->SetTrigger("Idle");
    // Run has no transition from Running, so it must wait until Idle has been reached. If one
    // frame could take two transitions, the animator would pass through Idle and be back in
    // Running, as if nothing had happened.
    a->SetTrigger("Run");
    a->SetEnabled(false);
    t.Frames(2);
    EXPECT_EQ(a->CurrentState(), "Running");
    // Triggers set before the animator was disabled are still pending and act from the first
    // enabled frame.
    a->SetEnabled(true);
    t.Frames(1);
    EXPECT_EQ(a->CurrentState(), "Idle");  // any-state Idle first
    EXPECT_TRUE(a->IsTriggerSet("Run"));
    t.Frames(1);
    EXPECT_EQ(a->CurrentState(), "Running");
}

TEST(Animator, UnknownNamesAreLoggedAndChangeNothing) {
    TestEngine t;
    Animator* a = MakeAnimator();
    a->Play("Dance");
    a->SetTrigger("Jump");
    EXPECT_EQ(a->CurrentState(), "Idle");
    EXPECT_THAT(a->PendingTriggers(), IsEmpty());
    EXPECT_TRUE(t.Log().Contains("no state \"Dance\""));
    EXPECT_TRUE(t.Log().Contains("no trigger \"Jump\""));
}

TEST(Animator, ControllerValidationNamesTheFault) {
    // The change breaks one thing in a sound controller, and an empty error means that Validate
    // must accept the result.
    struct Case { std::function<void(AnimatorController&)> change; const char* error; };
    const std::vector<Case> cases = {
        {[](AnimatorController&) {}, ""},
        {[](AnimatorController& c) { c.transitions.push_back({"Idle", "Run", "Fly"}); }, "unknown state \"Fly\""},
        {[](AnimatorController& c) { c.transitions.push_back({"Idle", "Hop", "Idle"}); }, "unknown trigger \"Hop\""},
        {[](AnimatorController& c) { c.defaultState = "Sleep"; }, "default state \"Sleep\""},
        {[](AnimatorController& c) { c.states.push_back("Idle"); }, "state \"Idle\" is listed twice"},
    };
    for (const Case& k : cases) {
        // A fresh copy for each case keeps one fault from hiding the next.
        AnimatorController c = BotController();
        k.change(c);
        const std::string error = c.Validate();
        // An empty string is a substring of every text, so the valid case needs an exact
        // comparison to prove anything.
        if (*k.error == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_THAT(error, ::testing::HasSubstr(k.error));
    }
}

}  // namespace
}  // namespace tf::test
