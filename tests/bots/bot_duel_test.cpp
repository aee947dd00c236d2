/*
 * Lets the bots' own behaviour trees play the duel scene and watches the result frame by frame.
 * One test follows a rope from hand to socket until the enemy building falls; the other sends two
 * bots at each other and measures how they pass. Facts that hold only for a moment are gathered
 * inside the loops, since they may be gone by the end.
 */
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "bot_support.h"
#include "carrying/rope_handler.h"
#include "carrying/set_rope_trigger.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/ai/runner.h"

namespace tf {
namespace {

using test::Find;

class BotDuel : public ::testing::Test {
protected:
    void SetUp() override {
        test::LoadBotScene(e, "bots_duel.json");
        red = Find<RopeHandler>("Red Bot");
        green = Find<RopeHandler>("Green Bot");
        east = Find<Building>("East");
        // A fatal failure here keeps the test body from running, so the tests can use these
        // pointers without checking them.
        ASSERT_TRUE(red && green && east);
    }
    Vector3 At(RopeHandler* h) const { return h->GetTransform().Position(); }

    test::TestEngine e;
    RopeHandler* red = nullptr;
    RopeHandler* green = nullptr;
    Building* east = nullptr;
};

TEST_F(BotDuel, ABotFetchesARopeWalksToTheEnemyBuildingAndCapturesIt) {
    auto* runner = red->GetComponent<engine::BehaviourTreeRunner>();
    // Held off by its starter until the delay has run.
    e.Frames(1);
    EXPECT_FALSE(runner->IsOn());
    bool carried = false;
    // The limit is in game time; if the capture never comes, the loop ends and the checks below
    // fail instead of hanging.
    const double end = e->Now() + 20.0;
    while (east->TeamId() != TeamId::Second && e->Now() < end) {
        e.Frames(1);
        // Remembered from any frame, because the hand is empty again once the rope is plugged in.
        carried = carried || red->HasRope();
    }
    EXPECT_TRUE(carried);
    EXPECT_EQ(east->TeamId(), TeamId::Second);
    // The rope went in through one of the building's own sockets.
    bool plugged = false;
    for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>())
        plugged = plugged || (s->Building() == east && s->CurrentRope());
    EXPECT_TRUE(plugged);
    EXPECT_FALSE(red->HasRope());
}

TEST_F(BotDuel, TwoBotsOnTheSameLineGiveWayAndPass) {
    float closest = 1e9f;
    bool passed = false;
    // All ten seconds are played even after the bots have passed, so the closest distance covers
    // the whole encounter.
    for (int frame = 0; frame < 60 * 10; ++frame) {
        e.Frames(1);
        const Vector3 r = At(red), g = At(green);
        closest = std::min(closest, glm::length(Vector3(r.x - g.x, 0.0f, r.z - g.z)));
        passed = passed || r.x > g.x + 1.0f;
    }
    EXPECT_TRUE(passed);
    // Two capsules of radius 0.35 never overlap.
    EXPECT_GT(closest, 0.7f);
}

}  // namespace
}  // namespace tf
