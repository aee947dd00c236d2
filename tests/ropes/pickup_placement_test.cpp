#include <gtest/gtest.h>

#include "carrying/rope_handler.h"
#include "carrying/set_rope_trigger.h"
#include "match/building.h"
#include "match/match_engine.h"
#include "ropes/rope.h"

namespace tf {
namespace {

using test::Named;

// tests/scenes/pickup_placement.json at several frame rates: the carrier holds the rope two frames after
// the level is created, later than the sequence's own 0.01 s pause at 60 and 30 frames per second; the
// set socket is asked only once the rope is in the hand, and plugs it in after its 0.3 s delay.
class PlacementTest : public ::testing::TestWithParam<int> {};

TEST_P(PlacementTest, RopeEndsPluggedIntoTheSetSocket) {
    test::MatchEngine e;
    e->SetTargetFrameRate(GetParam());
    e.LoadFile("pickup_placement.json");
    RopeHandler* carrier = Named<RopeHandler>("Carrier");
    SetRopeTrigger* socket = Named<SetRopeTrigger>("SetSocket");
    Building* home = Named<Building>("Home");
    Building* target = Named<Building>("Target");
    ASSERT_TRUE(carrier && socket && home && target);

    e.Frames(2);
    ASSERT_TRUE(carrier->HasRope());
    Rope* rope = carrier->CurrentRope();
    EXPECT_EQ(rope->Building(), home);
    EXPECT_EQ(home->PickUpedRopesCount(), 1);
    EXPECT_TRUE(socket->IsFree());

    e.Seconds(0.5);
    EXPECT_EQ(socket->CurrentRope(), rope);
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_TRUE(rope->IsConnected());
    EXPECT_LT(target->TotalPoints(), 10);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, PlacementTest, ::testing::Values(30, 60, 120),
                         [](const auto& info) { return std::to_string(info.param) + "Fps"; });

}  // namespace
}  // namespace tf
