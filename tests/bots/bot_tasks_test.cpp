/*
 * Drives the bots' tree actions, animator and idle switch in loaded scenes and checks what each
 * leaves behind. The search test adds a runner to the seeker, gives it a one-action tree, binds
 * the blackboard by hand and ticks it directly. The duel tests work on the bot's own runner, which
 * also carries the scene's tree, so that tree is parked where it could disturb a check. Where a
 * rope in hand is needed, the scene's tree runs until the bot has fetched one.
 */
#include <gtest/gtest.h>

#include "bot_support.h"
#include "bots/bot.h"
#include "bots/bot_animator.h"
#include "bots/bot_tasks.h"
#include "carrying/rope_handler.h"
#include "match/team.h"
#include "platform/ai/runner.h"
#include "platform/ai/tree.h"
#include "platform/motion/animator.h"
#include "ropes/rope_pick_up_trigger.h"

namespace tf {
namespace {

using test::Find;

// One action under a runner on the seeker of the search scene, with the variables the bots' tree uses.
class TaskOnSeeker : public ::testing::Test {
protected:
    void SetUp() override {
        test::LoadBotScene(e, "bots_search.json");
        seeker = &Find<RopeInteractionHandler>("Seeker")->GetObject();
        runner = seeker->AddComponent<engine::BehaviourTreeRunner>();
    }
    // Puts `action` into a fresh tree and ticks it once. The variables can be bound only after
    // SetTree, when the runner's blackboard has them. Pick and Set start on objects that no case
    // expects as its result, so a search that left its variable untouched would fail the
    // comparison.
    engine::NodeStatus Run(const std::string& action) {
        runner->SetTree(engine::ParseTree(R"({"blackboard": {"Self": "SceneObject", "Team": "Team",
            "Handler": "RopeInteractionHandler", "Agent": "NavMeshAgent", "Pick": "RopePickUpTrigger",
            "Set": "SetRopeTrigger"}, "root": )" + action + "}",
                                          "test.json"));
        auto& bb = runner->GetBlackboard();
        bb.Find("Self")->object = seeker;
        bb.Find("Handler")->SetComponent(seeker->GetComponent<RopeInteractionHandler>());
        bb.Find("Agent")->SetComponent(seeker->GetComponent<engine::NavMeshAgent>());
        bb.Find("Pick")->SetComponent(Find<RopePickUpTrigger>("Pick Blue"));
        bb.Find("Set")->SetComponent(Find<SetRopeTrigger>("Set Red"));
        bb.Find("Team")->SetComponent(team);
        // Ticked directly, with no engine frame in between, so the status returned is that of the
        // action's first tick.
        return runner->Tick(1.0f / 60.0f);
    }
    // What the last Run left in the variable, null if it was emptied. The name must be one that
    // Run's blackboard declares.
    Component* Var(const char* name) { return runner->GetBlackboard().Find(name)->component.Get(); }

    test::TestEngine e;
    SceneObject* seeker = nullptr;
    engine::BehaviourTreeRunner* runner = nullptr;
    // Read by Run when it binds "Team", so a case has to set it before the call.
    Team* team = nullptr;
};

// The params map the task's own field names to blackboard variables: what the task writes to
// ClosestRopePickUp lands in Pick.
constexpr const char* kSeekPick = R"({"type": "Action", "task": "SeekRopePickUp", "params": {
    "ClosestRopePickUp": "Pick", "RopeInteractionHandler": "Handler", "Self": "Self", "Team": "Team"}})";
constexpr const char* kSeekSet = R"({"type": "Action", "task": "SeekSetRope", "params": {
    "ClosestSetTrigger": "Set", "RopeInteractionHandler": "Handler", "Self": "Self", "Team": "Team",
    "_navMeshAgent": "Agent"}})";

// Both searches end within their first tick: success with the socket written, or failure with the
// variable emptied, whatever it held before.
TEST_F(TaskOnSeeker, SeekTasksWriteTheFoundSocketOrEmptyTheVariableInTheirFirstTick) {
    struct Case {
        const char* name;
        const char* action;
        const char* variable;
        const char* team;
        engine::NodeStatus status;
        // Name of the object whose component the variable must hold afterwards, or null if it must
        // be empty.
        const char* expected;
    } cases[] = {
        {"pick-up for Red", kSeekPick, "Pick", "Red", engine::NodeStatus::Success, "Pick Red B"},
        {"pick-up for a team without ropes", kSeekPick, "Pick", "Neutral", engine::NodeStatus::Failure, nullptr},
        {"set socket for Red", kSeekSet, "Set", "Red", engine::NodeStatus::Success, "Set Blue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        team = Find<Team>(c.team);
        EXPECT_EQ(Run(c.action), c.status);
        // The lookup needs the component type that belongs to the variable, hence one branch for
        // pick-ups and one for sockets. Without an expected name the pointer stays null.
        Component* expected = nullptr;
        if (c.expected && std::string(c.variable) == "Pick") expected = Find<RopePickUpTrigger>(c.expected);
        if (c.expected && std::string(c.variable) == "Set") expected = Find<SetRopeTrigger>(c.expected);
        EXPECT_EQ(Var(c.variable), expected);
    }
}

// ---- The bot's animator and idle ----

TEST(BotAnimator, RunFitsTheHandAndIdleLeavesNoRunTriggerPending) {
    test::TestEngine e;
    test::LoadBotScene(e, "bots_duel.json");
    auto* bot = Find<BotAnimator>("Red Bot");
    auto* animator = Find<engine::Animator>("Red Bot");
    auto* hand = Find<RopeHandler>("Red Bot");
    ASSERT_TRUE(bot && animator && hand);
    auto* runner = Find<engine::BehaviourTreeRunner>("Red Bot");

    bot->TriggerRun();
    EXPECT_TRUE(animator->IsTriggerSet("Run"));
    EXPECT_FALSE(animator->IsTriggerSet("RopeRun"));

    // Both run triggers are pending now, Run from the call above and RopeRun set by hand, so
    // TriggerIdle has to clear the two of them.
    animator->SetTrigger("RopeRun");
    bot->TriggerIdle();
    EXPECT_FALSE(animator->IsTriggerSet("Run"));
    EXPECT_FALSE(animator->IsTriggerSet("RopeRun"));
    EXPECT_TRUE(animator->IsTriggerSet("Idle"));

    // Let the tree fetch a rope, then park it with the rope in hand.
    const double end = e->Now() + 10.0;
    while (!hand->HasRope() && e->Now() < end) e.Frames(1);
    ASSERT_TRUE(hand->HasRope());
    // The tree is parked first, since a further tick could set triggers of its own. ResetRun then
    // clears a run it may have left pending, which would spoil the check that Run is not set.
    runner->SwitchOff();
    bot->ResetRun();
    bot->TriggerRun();
    EXPECT_TRUE(animator->IsTriggerSet("RopeRun"));
    EXPECT_FALSE(animator->IsTriggerSet("Run"));
}

// Ticks one Sequence with an empty hand and again with a rope. A Sequence moves on only when a
// child succeeds, so Success after one tick means that both actions ended within it.
TEST(BotTasks, CheckRopeAndAnimationEndInTheirFirstTick) {
    test::TestEngine e;
    test::LoadBotScene(e, "bots_duel.json");
    auto* hand = Find<RopeHandler>("Red Bot");
    auto* runner = Find<engine::BehaviourTreeRunner>("Red Bot");
    auto* animator = Find<engine::Animator>("Red Bot");
    const auto tree = engine::ParseTree(R"({"blackboard": {"Hand": "RopeHandler", "Anim": "BotAnimator"},
        "root": {"type": "Sequence", "children": [
          {"type": "Action", "task": "BotAnimationTask", "params": {"_botAnimator": "Anim"}},
          {"type": "Action", "task": "CheckRopeTask", "params": {"_ropeHandler": "Hand"}}]}})",
                                        "check.json");
    auto tickOnce = [&] {
        // One tick of the test tree on the bot's own runner, its own tree parked.
        runner->SwitchOff();
        // The tree has to be set before the two bindings, which go into the blackboard that comes
        // with it.
        runner->SetTree(tree);
        runner->GetBlackboard().Find("Hand")->SetComponent(hand);
        runner->GetBlackboard().Find("Anim")->SetComponent(Find<BotAnimator>("Red Bot"));
        return runner->Tick(1.0f / 60.0f);
    };
    EXPECT_EQ(tickOnce(), engine::NodeStatus::Failure);
    // The animation action stands before the rope check, so this trigger shows that the failure
    // came from the check and not from an earlier stop.
    EXPECT_TRUE(animator->IsTriggerSet("Run"));

    // Back to the bots' tree (the template's variables bind again) until a rope is in hand.
    runner->SetTree(engine::TreeLibrary::Current().Get("bot"));
    // tickOnce left the runner switched off; without this the bot would fetch nothing and the wait
    // below would run out.
    runner->SwitchOn();
    const double end = e->Now() + 10.0;
    while (!hand->HasRope() && e->Now() < end) e.Frames(1);
    ASSERT_TRUE(hand->HasRope());
    EXPECT_EQ(tickOnce(), engine::NodeStatus::Success);
}

TEST(Bot, StartIdlePlaysIdleAtOnceStaysThereAndLogsReachedEachTime) {
    test::TestEngine e;
    test::LoadBotScene(e, "bots_duel.json");
    auto* bot = Find<Bot>("Red Bot");
    auto* animator = Find<engine::Animator>("Red Bot");
    auto* runner = Find<engine::BehaviourTreeRunner>("Red Bot");
    e.Frames(60);
    bot->EnableBihaviour();
    EXPECT_TRUE(runner->IsOn());
    // The tree's last tick left a run pending, as at the end of a match.
    animator->Play("Idle");
    animator->SetTrigger("Run");
    animator->SetTrigger("RopeRun");
    // The tree is stopped before StartIdle, as its next tick could ask for a run again.
    bot->DisableBihaviour();
    EXPECT_FALSE(runner->IsOn());
    bot->StartIdle();
    EXPECT_EQ(animator->CurrentState(), "Idle");
    // Read before a further frame runs, so StartIdle itself must have entered the state and
    // emptied the triggers.
    EXPECT_TRUE(animator->PendingTriggers().empty());
    e.Frames(60);
    EXPECT_EQ(animator->CurrentState(), "Idle") << "a pending run took the figure out of idle";
    // From a run, too.
    animator->Play("Running");
    animator->SetTrigger("RopeRun");
    bot->StartIdle();
    e.Frames(30);
    EXPECT_EQ(animator->CurrentState(), "Idle");
    // The log covers the whole test, in which StartIdle was called twice.
    EXPECT_EQ(e.Log().Count("reached"), 2u);
}

}  // namespace
}  // namespace tf
