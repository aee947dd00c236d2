/*
 * Checks how a hand takes, loses and places a rope, and how it breaks an enemy's rope in a socket.
 * The tests call the handler directly, count its events and compare the held rope, the plug's
 * parent and the sounds. Breaking has two paths. With empty hands the enemy plug jumps into the
 * hand at once and new ropes are refused for about 0.65 s. With a rope in hand the enemy rope is
 * disconnected half a second later, and the carried one takes its place if it came from another
 * building than the socket's.
 */
#include <gtest/gtest.h>

#include "carrying_scene.h"

namespace tf::test {
namespace {

using RopeHandlerTest = CarryingScene;

TEST_F(RopeHandlerTest, BotIsDecidedByTheTeamAtCreationOnly) {
    EXPECT_FALSE(carrier->IsBot());
    EXPECT_TRUE(bot->IsBot());
    red->ChangeTeamData(*blue);  // the bot's team is taken over by the player's
    ASSERT_EQ(red->TeamId(), TeamId::First);
    // The team now reports the player's id, so an answer worked out from it at this moment would
    // be wrong; the one from creation has to hold.
    EXPECT_TRUE(bot->IsBot());
}

TEST_F(RopeHandlerTest, TakingPutsThePlugIntoTheHandAndSoundsOnlyForThePlayer) {
    struct Case {
        const char* who;
        RopeHandler* handler;
        Rope* rope;
        bool sound;
    };
    for (const Case& c : {Case{"player", carrier, ropeP, true}, Case{"bot", bot, ropeQ, false}}) {
        SCOPED_TRACE(c.who);
        RopeHandler& handler = *c.handler;
        Rope& rope = *c.rope;
        // Moved off zero first, so that the zero found below must come from TakeRope.
        rope.StartPoint()->SetLocalPosition({1.0f, 2.0f, 3.0f});
        int taken = 0;
        auto watch = handler.RopeTaken.Subscribe([&taken] { ++taken; });
        // The player's case runs first and leaves this sound playing, which would otherwise be
        // taken for the bot's.
        Sound("PickUp")->Stop();
        handler.TakeRope(&rope);
        EXPECT_EQ(taken, 1);
        EXPECT_TRUE(handler.HasRope());
        EXPECT_EQ(handler.CurrentRope(), &rope);
        EXPECT_EQ(PlugParent(rope), &Hand(handler));
        EXPECT_EQ(rope.Plug()->GetTransform().LocalPosition(), Vector3(0.0f));
        EXPECT_EQ(rope.StartPoint()->LocalPosition(), Vector3(0.0f));
        EXPECT_EQ(Sound("PickUp")->IsPlaying(), c.sound);
    }
}

// Null is an accepted argument: the hand stays empty, with no event and no sound.
TEST_F(RopeHandlerTest, NoRopeIsNoTaking) {
    int taken = 0;
    auto watch = carrier->RopeTaken.Subscribe([&taken] { ++taken; });
    carrier->TakeRope(nullptr);
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_EQ(taken, 0);
    EXPECT_FALSE(Sound("PickUp")->IsPlaying());
}

TEST_F(RopeHandlerTest, TornRopeEmptiesTheHandBeforeTheEventRuns) {
    carrier->TakeRope(ropeP);
    e.Frames(5);
    ASSERT_TRUE(carrier->HasRope());
    int breaks = 0;
    // Starts as true, so the check below also fails if the callback does not run.
    bool hadRopeDuringEvent = true;
    auto watch = carrier->RopeBreaked.Subscribe([&] {
        ++breaks;
        hadRopeDuringEvent = carrier->HasRope();
    });
    // The hand jumps 200 units away and overstretches the rope. The tear comes out of the
    // simulation in a later frame, so the loop waits for it, for at most 120 frames.
    carrier->GetTransform().Translate({200.0f, 0.0f, 0.0f});
    for (int i = 0; i < 120 && !ropeP->IsTorn(); ++i) e.Frames(1);
    ASSERT_TRUE(ropeP->IsTorn());
    EXPECT_EQ(breaks, 1);
    EXPECT_FALSE(hadRopeDuringEvent);
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_EQ(carrier->CurrentRope(), nullptr);
}

// A carried rope can go without tearing: it falls and vanishes when the building it came from changes
// hands. The hand is empty then, as after a tear, and takes the next rope.
TEST_F(RopeHandlerTest, ARopeThatVanishesWhileCarriedEmptiesTheHand) {
    carrier->TakeRope(ropeP);
    e.Frames(2);
    ASSERT_TRUE(carrier->HasRope());
    int breaks = 0;
    auto watch = carrier->RopeBreaked.Subscribe([&] { ++breaks; });
    // No tear happens here, yet the hand must let go and raise RopeBreaked once. The frames give
    // it the chance to notice, and ropeP must not be used after this.
    engine::Destroy(&ropeP->GetObject());
    e.Frames(2);
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_EQ(carrier->CurrentRope(), nullptr);
    EXPECT_EQ(breaks, 1);
    carrier->TakeRope(ropeQ);
    EXPECT_TRUE(carrier->HasRope());
    EXPECT_EQ(carrier->CurrentRope(), ropeQ);
}

TEST_F(RopeHandlerTest, PlacingSetsThePlugAtThePointWithTheGivenRotationAndDoubleHandSize) {
    carrier->TakeRope(ropeP);
    Transform& point = ConnectPoint(*s1);  // scaled by 0.5, under a turned socket
    const Quaternion rotation = engine::Euler({10.0f, 70.0f, -20.0f});
    carrier->PlaceRope(&point, rotation);
    Transform& plug = ropeP->Plug()->GetTransform();
    EXPECT_EQ(plug.Parent(), &point);
    EXPECT_EQ(plug.LocalPosition(), Vector3(0.0f));
    // Compared in world space, because the point hangs under a turned socket and the plug's local
    // rotation differs from the one given.
    EXPECT_LT(engine::AngleBetween(plug.Rotation(), rotation), 1e-3f);
    // The world size counts, not the local scale: the hand's 0.8 doubled is 1.6, and the plug has
    // to reach that although its new parent is scaled by 0.5.
    const Vector3 size = plug.LossyScale();
    const float expected = 2.0f * Hand(*carrier).LossyScale().x;  // 1.6
    EXPECT_NEAR(size.x, expected, 1e-4f);
    EXPECT_NEAR(size.y, expected, 1e-4f);
    EXPECT_NEAR(size.z, expected, 1e-4f);
    EXPECT_FALSE(ropeP->SimulatedRope()->TearingEnabled());
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_EQ(carrier->CurrentRope(), nullptr);
    EXPECT_TRUE(Sound("Set")->IsPlaying());
}

TEST_F(RopeHandlerTest, PlacedRopeNoLongerReachesTheHandWhenItTears) {
    carrier->TakeRope(ropeP);
    carrier->PlaceRope(&ConnectPoint(*s2), engine::IdentityRotation());
    int breaks = 0;
    auto watch = carrier->RopeBreaked.Subscribe([&breaks] { ++breaks; });
    // Placing switched tearing off, so it has to be on again before the rope can tear in its
    // socket.
    ropeP->SimulatedRope()->SetTearingEnabled(true);
    // The far end moves 200 units away while the plug stays in the socket, which stretches the
    // rope without touching the hand.
    ropeP->GetTransform().Translate({-200.0f, 0.0f, 0.0f});
    ropeP->StartPoint()->Translate({-200.0f, 0.0f, 0.0f});
    for (int i = 0; i < 120 && !ropeP->IsTorn(); ++i) e.Frames(1);
    ASSERT_TRUE(ropeP->IsTorn());
    EXPECT_EQ(breaks, 0);
}

TEST_F(RopeHandlerTest, PlacingWithoutARopeDoesNothing) {
    carrier->PlaceRope(&ConnectPoint(*s1), engine::IdentityRotation());
    EXPECT_FALSE(Sound("Set")->IsPlaying());
    bot->TakeRope(ropeQ);
    bot->PlaceRope(&ConnectPoint(*s1), engine::IdentityRotation());
    // The bot's rope did reach the socket, so the silence checked next is not that of a refused
    // call.
    EXPECT_EQ(PlugParent(*ropeQ), &ConnectPoint(*s1));
    EXPECT_FALSE(Sound("Set")->IsPlaying());  // bots place silently
}

TEST_F(RopeHandlerTest, SnatchWithEmptyHandsRefusesRopesForAboutPointSixFiveSeconds) {
    Plug(*s1, *ropeQ);
    int enemyBreaks = 0, taken = 0;
    auto w1 = carrier->EnemyRopeBreaked.Subscribe([&enemyBreaks] { ++enemyBreaks; });
    auto w2 = carrier->RopeTaken.Subscribe([&taken] { ++taken; });
    carrier->BreakeEnemyRope(ropeQ, s1);
    EXPECT_EQ(enemyBreaks, 1);  // raised inside the call
    EXPECT_TRUE(carrier->justBroke);
    EXPECT_EQ(PlugParent(*ropeQ), &Hand(*carrier));
    EXPECT_FALSE(carrier->HasRope());  // the enemy plug sits in the hand, the rope is not held

    // 0.6 s is still within the refusal; the 0.1 s further down makes it 0.7 s, just past the 0.65
    // s.
    e.Seconds(0.6);
    // A refused rope must not be moved either, so its place is noted before the attempt.
    const Vector3 before = ropeP->Plug()->GetTransform().Position();
    carrier->TakeRope(ropeP);
    EXPECT_EQ(taken, 0);
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_EQ(ropeP->Plug()->GetTransform().Position(), before);
    EXPECT_FALSE(Sound("PickUp")->IsPlaying());
    e.Seconds(0.1);
    EXPECT_FALSE(carrier->justBroke);
    carrier->TakeRope(ropeP);
    EXPECT_EQ(taken, 1);
}

TEST_F(RopeHandlerTest, LateClearingsFromEarlierFramesStillComeDue) {
    // No rope or socket is needed here, as the test is about the timing of the flag alone.
    carrier->BreakeEnemyRope(nullptr, nullptr);
    e.Seconds(0.7);
    ASSERT_FALSE(carrier->justBroke);
    // Every frame of the first 0.65 s scheduled a clearing; those are still due for a while.
    carrier->justBroke = true;
    // A clearing scheduled 0.07 s after the break is due at 0.72 s, which lies within these two
    // frames, from 0.70 to about 0.73 s.
    e.Frames(2);
    EXPECT_FALSE(carrier->justBroke);
    // The last frame with the flag up was at about 0.73 s, so its clearing is due by about 1.38 s.
    // This wait ends at about 1.73 s.
    e.Seconds(1.0);  // all spent now: a flag set by hand lasts the full time again
    carrier->justBroke = true;
    e.Seconds(0.6);
    EXPECT_TRUE(carrier->justBroke);
    e.Seconds(0.1);
    EXPECT_FALSE(carrier->justBroke);
}

TEST_F(RopeHandlerTest, EnemyRopeDisconnectsHalfASecondLaterAndTheOwnRopeOfAnotherBuildingGoesIn) {
    Plug(*s1, *ropeQ);
    ASSERT_TRUE(ropeQ->IsConnected());
    carrier->TakeRope(ropeP);  // from A, s1 belongs to B
    // With a rope in hand nothing is snatched: the flag stays down and both plugs stay where they
    // are until the half second is over.
    carrier->BreakeEnemyRope(ropeQ, s1);
    EXPECT_FALSE(carrier->justBroke);
    EXPECT_EQ(PlugParent(*ropeP), &Hand(*carrier));  // the hand keeps the own rope
    EXPECT_EQ(PlugParent(*ropeQ), &ConnectPoint(*s1));
    // 0.45 s is just before the exchange; the 0.1 s below brings it to 0.55 s, just after.
    e.Seconds(0.45);
    EXPECT_TRUE(ropeQ->IsConnected());
    EXPECT_EQ(s1->CurrentRope(), ropeQ);
    e.Seconds(0.1);
    EXPECT_FALSE(ropeQ->IsConnected());
    EXPECT_EQ(s1->CurrentRope(), ropeP);
    EXPECT_TRUE(ropeP->IsConnected());
    EXPECT_EQ(PlugParent(*ropeP), &ConnectPoint(*s1));
    EXPECT_FALSE(carrier->HasRope());
}

TEST_F(RopeHandlerTest, EnemyRopeDisconnectsButAnOwnRopeOfTheSocketsBuildingStaysInHand) {
    Plug(*s1, *ropeQ);
    // This rope came from B, the building s1 belongs to, so it must not go into that socket even
    // once the socket is free.
    carrier->TakeRope(ropeB);
    carrier->BreakeEnemyRope(ropeQ, s1);
    e.Seconds(0.55);
    EXPECT_FALSE(ropeQ->IsConnected());
    EXPECT_TRUE(carrier->HasRope());
    EXPECT_EQ(carrier->CurrentRope(), ropeB);
    EXPECT_EQ(PlugParent(*ropeB), &Hand(*carrier));
}

}  // namespace
}  // namespace tf::test
