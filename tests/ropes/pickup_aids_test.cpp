/*
 * Exercises a touch volume that gives a rope to the player and draws a loose end into the hand,
 * and a counter that refers to its object's simulated rope. The tests place a figure in or out of
 * the volume, let one frame pass so the touch is noticed, then look at who holds the rope and
 * where the end hangs. The pull is measured by how the end's local offset shrinks from frame to
 * frame.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "carrying/rope_handler.h"
#include "match/capturing_system.h"
#include "match/match_engine.h"
#include "platform/rope/simulated_rope.h"
#include "player/player.h"
#include "ropes/rope.h"
#include "ropes/rope_aids.h"

namespace tf {
namespace {

using test::Named;

// One frame of the pull leaves 1 - 1/60, about 0.983, of the offset.
constexpr float kFrame = 1.0f / 60.0f;

// tests/scenes/pickup_aids.json: the touch volume at (10, 0, 0) hands the rope "Lying" to the player and
// pulls the loose end "End" into the player's hand.
class RopeAttachTest : public ::testing::Test {
protected:
    void SetUp() override {
        e.LoadFile("pickup_aids.json");
        player = FindObjectOfType<Player>();
        bot = Named<RopeHandler>("Bot");
        lying = Named<Rope>("Lying");
        spare = Named<Rope>("Spare");
        // Taken from the scene roots, so the end starts without a parent; the tests where nothing
        // is pulled rely on that.
        for (const auto& root : e->ActiveScene().Roots())
            if (root->Name() == "End") end = &root->GetTransform();
        ASSERT_TRUE(player && player->RopeHandler() && bot && lying && spare && end);
        hand = player->RopeHandler();
        e.Frames(1);
    }
    void Touch(Transform& figure) {
        figure.SetPosition({10.0f, 0.0f, 0.0f});
        e.Frames(1);
    }
    void Leave(Transform& figure) {
        figure.SetPosition({0.0f, 0.0f, 0.0f});
        e.Frames(1);
    }
    // This is the distance to the hand only while the end hangs under the hand's rope point.
    float Offset() const { return glm::length(end->LocalPosition()); }

    test::MatchEngine e;
    Player* player = nullptr;
    RopeHandler* hand = nullptr;
    RopeHandler* bot = nullptr;
    Rope* lying = nullptr;
    Rope* spare = nullptr;
    Transform* end = nullptr;
};

TEST_F(RopeAttachTest, PlayerTakesTheRopeAndItsEndGlidesIntoTheHand) {
    const Vector3 world = end->Position();
    Touch(player->GetTransform());
    EXPECT_EQ(end->Parent(), hand->RopePoint());
    EXPECT_EQ(hand->CurrentRope(), lying);
    // Kept its world place when it changed parents, then lost a frame's share of the offset per frame.
    const float before = glm::length(hand->RopePoint()->InverseTransformPoint(world));
    const float first = Offset();
    EXPECT_LT(first, before);
    e.Frames(42);  // about 0.7 s: the offset halves
    // (59/60)^42 is about 0.494, which also fits the looser check against one half.
    EXPECT_NEAR(Offset() / first, std::pow(1.0f - kFrame, 42.0f), 1e-3f);
    EXPECT_NEAR(Offset() / first, 0.5f, 0.02f);
    e.Seconds(20.0);
    EXPECT_LT(Offset(), 1e-4f);
}

TEST_F(RopeAttachTest, SecondTouchRunsASecondPullBesideTheFirst) {
    lying->SimulatedRope()->SetTearingEnabled(false);  // the figure jumps in and out with it
    Touch(player->GetTransform());
    Leave(player->GetTransform());
    Touch(player->GetTransform());
    const float a = Offset();
    e.Frames(1);
    // Both pulls shorten the offset in the same frame, so the factor applies twice: 0.983 * 0.983
    // is about 0.967.
    EXPECT_NEAR(Offset() / a, (1.0f - kFrame) * (1.0f - kFrame), 1e-4f);
    e.Seconds(20.0);
    EXPECT_LT(Offset(), 1e-4f);
    EXPECT_EQ(hand->CurrentRope(), lying);
}

TEST_F(RopeAttachTest, PlayerCarryingAnotherRopeGetsTheSameTreatment) {
    // The hand is already full, so the touch has to replace the spare rope.
    hand->TakeRope(spare);
    ASSERT_EQ(hand->CurrentRope(), spare);
    Touch(player->GetTransform());
    EXPECT_EQ(end->Parent(), hand->RopePoint());
    EXPECT_EQ(hand->CurrentRope(), lying);
}

TEST_F(RopeAttachTest, ACableThatIsPluggedInIsNotHandedOverAgain) {
    CapturingSystem target;
    lying->Connect(target);
    // With no parent, local and world position are the same; an unchanged value after ten frames
    // means that no pull was started either.
    const Vector3 local = end->LocalPosition();
    Touch(player->GetTransform());
    e.Frames(10);
    EXPECT_FALSE(hand->HasRope());
    EXPECT_EQ(end->Parent(), nullptr);
    EXPECT_EQ(end->LocalPosition(), local);
    EXPECT_TRUE(lying->IsConnected());
}

TEST_F(RopeAttachTest, OnlyThePlayerIsServed) {
    const Vector3 local = end->LocalPosition();
    // The bot has a RopeHandler too, so having one is not enough to be served.
    Touch(bot->GetTransform());
    e.Frames(10);
    EXPECT_FALSE(bot->HasRope());
    EXPECT_EQ(end->Parent(), nullptr);
    EXPECT_EQ(end->LocalPosition(), local);
}

TEST(LengthCounterTest, HoldsTheSimulatedRopeOfItsObject) {
    test::MatchEngine e;
    e.LoadFile("pickup_aids.json");
    const Rope* rope = Named<Rope>("Lying");
    const LengthCounter* counter = FindObjectOfType<LengthCounter>();
    ASSERT_TRUE(rope && counter);
    EXPECT_EQ(counter->Rope(), rope->SimulatedRope());
    // Without this check, two null pointers would pass as equal.
    EXPECT_NE(counter->Rope(), nullptr);
}

}  // namespace
}  // namespace tf
