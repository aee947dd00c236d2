/*
 * Tests a single socket through its trigger events: plugging in after a delay, pulling a rope of
 * the player's team out, snatching an enemy rope, and a carrier who leaves halfway. Ropes are put
 * in place with the fixture's helpers, then enter or exit is raised by hand and time runs to just
 * before and just after a limit. Plugging in takes about 1 second, a pull-out 0.6, and an enemy
 * rope disconnects after 0.5. Socket, building list, rope and hand keep their own record of a
 * plugged rope, so the tests check several of them together.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "carrying_scene.h"
#include "player/player_animator.h"
#include "player/player_mover.h"

namespace tf::test {
namespace {

using SetRopeTriggerTest = CarryingScene;

// Compares addresses, and tells only whether the rope is listed, not how often.
bool Lists(const std::vector<ListedRope>& ropes, const Rope* rope) {
    return std::any_of(ropes.begin(), ropes.end(), [rope](const ListedRope& r) { return r.Get() == rope; });
}

TEST_F(SetRopeTriggerTest, BotStayingForTheDelayPlugsItsRopeIntoTheBuilding) {
    Give(*bot, *ropeQ, pickA);
    int attached = 0;
    auto watch = s1->Attached.Subscribe([&attached] { ++attached; });
    Enter(*s1, *bot);
    EXPECT_TRUE(s1->IsAttaching);
    EXPECT_EQ(attached, 1);
    // This wait and the next end at 0.95 and 1.05 seconds, on either side of the one-second delay.
    e.Seconds(0.95);
    EXPECT_TRUE(s1->IsFree());
    e.Seconds(0.1);
    EXPECT_FALSE(s1->IsFree());
    EXPECT_FALSE(s1->IsAttaching);
    EXPECT_EQ(s1->CurrentRope(), ropeQ);
    // Team() now gives Red, the team of the rope and the bot, while TeamId() further down still
    // gives First. The two must not be used for one another.
    EXPECT_EQ(s1->Team(), red);
    EXPECT_TRUE(Lists(b->SettedRopes(), ropeQ));
    EXPECT_TRUE(ropeQ->IsConnected());
    EXPECT_FALSE(bot->HasRope());
    Transform& plug = ropeQ->Plug()->GetTransform();
    EXPECT_EQ(plug.Parent(), &ConnectPoint(*s1));
    EXPECT_EQ(plug.LocalPosition(), Vector3(0.0f));
    // The reference object's local turn (90 degrees), not its world one (135 degrees).
    EXPECT_LT(engine::AngleBetween(plug.Rotation(), engine::Euler({0.0f, 90.0f, 0.0f})), 1e-3f);
    EXPECT_FALSE(Sound("Set")->IsPlaying());
    EXPECT_TRUE(s1->IsTryingToPlaceTwice());
    EXPECT_EQ(s1->TeamId(), TeamId::First);
}

TEST_F(SetRopeTriggerTest, LeavingDuringTheDelayAttachesNothing) {
    Give(*bot, *ropeQ, pickA);
    Enter(*s1, *bot);
    e.Seconds(0.5);
    Exit(*s1, *bot);
    EXPECT_FALSE(s1->IsAttaching);
    // Runs on to 1.5 seconds, well past the moment at which a delay that was not cancelled would
    // have plugged the rope in.
    e.Seconds(1.0);
    EXPECT_TRUE(s1->IsFree());
    EXPECT_TRUE(bot->HasRope());
    EXPECT_FALSE(Lists(b->SettedRopes(), ropeQ));
}

TEST_F(SetRopeTriggerTest, RopeOfTheSocketsOwnBuildingStartsNothing) {
    Give(*carrier, *ropeB, pickB);
    int attached = 0;
    auto watch = s1->Attached.Subscribe([&attached] { ++attached; });
    Enter(*s1, *carrier);
    EXPECT_FALSE(s1->IsAttaching);
    EXPECT_EQ(attached, 0);
    // ForceAttach skips the delay but not the building check, so the rope stays in the hand here
    // too.
    s1->ForceAttach(carrier);
    e.Seconds(1.5);
    EXPECT_TRUE(s1->IsFree());
    EXPECT_EQ(carrier->CurrentRope(), ropeB);
    EXPECT_NE(PlayerAnimatorState(), PlayerAnimator::JumpDown);
}

TEST_F(SetRopeTriggerTest, SecondCarrierWithinTheDelayFindsTheSocketTaken) {
    Give(*bot, *ropeQ, pickA);
    Give(*carrier, *ropeP, pickA);
    Enter(*s1, *bot);
    e.Seconds(0.3);
    // The bot's delay ends at 1.0 seconds and the player's at about 1.3. The later one has to look
    // at the socket again when it ends, or it would replace the rope already there.
    Enter(*s1, *carrier);
    e.Seconds(1.0);
    EXPECT_EQ(s1->CurrentRope(), ropeQ);
    EXPECT_TRUE(carrier->HasRope());
    EXPECT_EQ(PlugParent(*ropeP), &Hand(*carrier));
    EXPECT_FALSE(Lists(b->SettedRopes(), ropeP));
}

TEST_F(SetRopeTriggerTest, FirstCarrierLeavingStopsOnlyTheNewestDelay) {
    Give(*bot, *ropeQ, pickA);
    Give(*carrier, *ropeP, pickA);
    Enter(*s1, *bot);
    e.Seconds(0.3);
    Enter(*s1, *carrier);
    e.Seconds(0.3);
    Exit(*s1, *bot);  // stops the player's delay, the newest
    // The clock now stands at 1.1 seconds, past the end of the bot's delay. The player's would
    // have ended at 1.3, which the later wait covers.
    e.Seconds(0.5);
    // The bot's delay ran on although it left.
    EXPECT_EQ(s1->CurrentRope(), ropeQ);
    EXPECT_FALSE(bot->HasRope());
    e.Seconds(1.0);
    EXPECT_EQ(s1->CurrentRope(), ropeQ);
    EXPECT_TRUE(carrier->HasRope());
}

TEST_F(SetRopeTriggerTest, PlayerPullsAnOwnRopeOutAfterPointSixSeconds) {
    // The bot's hand plugs it in, yet the player may pull it out: the team of the rope decides,
    // not the one who placed it.
    Plug(*s1, *ropeP);  // Blue's rope
    ASSERT_TRUE(Lists(b->SettedRopes(), ropeP));
    Enter(*s1, *carrier);
    e.Seconds(0.55);
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_EQ(s1->CurrentRope(), ropeP);
    e.Seconds(0.1);
    EXPECT_TRUE(carrier->HasRope());
    EXPECT_EQ(carrier->CurrentRope(), ropeP);
    EXPECT_EQ(PlugParent(*ropeP), &Hand(*carrier));
    EXPECT_TRUE(s1->IsFree());
    EXPECT_FALSE(Lists(b->SettedRopes(), ropeP));
    EXPECT_FALSE(ropeP->IsConnected());
}

TEST_F(SetRopeTriggerTest, LeavingDuringAPullOutPutsThePlugBack) {
    Plug(*s1, *ropeP);
    Enter(*s1, *carrier);
    e.Seconds(0.2);
    // During the pull-out only the plug moves, while the rope stays with the socket and in the
    // building's list. That is why leaving has no more to undo than the plug's height.
    EXPECT_GT(ropeP->Plug()->GetTransform().LocalPosition().y, 0.1f);  // raised
    Exit(*s1, *carrier);
    e.Seconds(1.0);
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_EQ(s1->CurrentRope(), ropeP);
    EXPECT_TRUE(ropeP->IsConnected());
    EXPECT_TRUE(Lists(b->SettedRopes(), ropeP));
    EXPECT_LT(ropeP->Plug()->GetTransform().LocalPosition().y, 0.05f);  // the glide stops within a step
}

TEST_F(SetRopeTriggerTest, SnatchedEnemyRopeIsNeverCarriedAndFreesTheSocket) {
    Plug(*s1, *ropeQ);  // Red's rope
    int enemyBreaks = 0;
    auto watch = carrier->EnemyRopeBreaked.Subscribe([&enemyBreaks] { ++enemyBreaks; });
    Enter(*s1, *carrier);
    EXPECT_EQ(enemyBreaks, 1);
    EXPECT_EQ(PlugParent(*ropeQ), &Hand(*carrier));
    // At 0.55 seconds the rope is disconnected but still holds the socket, which is freed at 0.6.
    // The refusal of about 0.65 seconds is still on at that moment and keeps the rope out of the
    // hand.
    e.Seconds(0.55);
    EXPECT_FALSE(ropeQ->IsConnected());
    EXPECT_FALSE(s1->IsFree());
    e.Seconds(0.1);
    EXPECT_TRUE(s1->IsFree());
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_FALSE(Lists(b->SettedRopes(), ropeQ));
    e.Seconds(0.1);
    EXPECT_FALSE(carrier->justBroke);
}

// The refusal after the first snatch ends before the second socket's pull-out does; the rope it would
// hand over is already disappearing, and a hand that took it would stay full of nothing once it is gone.
TEST_F(SetRopeTriggerTest, TwoSnatchesInARowLeaveTheHandEmptyAndFreeToTakeARope) {
    // The scene has only one rope of Red's, so the player's own is turned into the second enemy
    // rope.
    ropeP->SetTeamId(red);
    Plug(*s1, *ropeQ);
    Plug(*s2, *ropeP);
    // A Ref turns false when its object is destroyed; the raw ropeP must not be read after that.
    Ref<Rope> second = ropeP;
    Enter(*s1, *carrier);
    e.Seconds(0.5);
    Exit(*s1, *carrier);
    Enter(*s2, *carrier);
    // The first refusal ends at about 0.65 seconds and the second pull-out at 0.5 + 0.6 = 1.1, so
    // the refusal no longer protects the hand. This wait ends at 1.2.
    e.Seconds(0.7);  // past the second pull-out
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_TRUE(s2->IsFree());
    for (int i = 0; i < 600 && second; ++i) e.Frames(1);
    ASSERT_FALSE(second);
    EXPECT_FALSE(carrier->HasRope());
    Give(*carrier, *ropeB, pickB);
    EXPECT_EQ(carrier->CurrentRope(), ropeB);
}

TEST_F(SetRopeTriggerTest, LeavingDuringASnatchLeavesTheDisappearingRopeUntilItIsGone) {
    Plug(*s1, *ropeQ);
    Ref<Rope> rope = ropeQ;
    Enter(*s1, *carrier);
    e.Seconds(0.3);
    // Leaving stops the pull-out that would have freed the socket, but not the break begun on
    // entry. The rope therefore disconnects and still counts as the socket's current one until it
    // is destroyed.
    Exit(*s1, *carrier);
    e.Seconds(0.4);
    EXPECT_FALSE(rope->IsConnected());
    EXPECT_EQ(s1->CurrentRope(), rope.Get());
    for (int i = 0; i < 600 && rope; ++i) e.Frames(1);
    EXPECT_FALSE(rope);
    EXPECT_TRUE(s1->IsFree());
}

TEST_F(SetRopeTriggerTest, PlayerWithARopeAtAnEnemyRopePlugsItInAtOnceAfterTheBreak) {
    Plug(*s1, *ropeQ);
    Give(*carrier, *ropeP, pickA);
    Enter(*s1, *carrier);
    EXPECT_FALSE(s1->IsAttaching);
    EXPECT_EQ(PlayerAnimatorState(), PlayerAnimator::Kick);  // the break, not the jump: the socket is taken
    // The own rope goes in when the break ends at 0.5 seconds, without the one-second delay; this
    // is why IsAttaching stayed false.
    e.Seconds(0.55);
    EXPECT_FALSE(ropeQ->IsConnected());
    EXPECT_EQ(s1->CurrentRope(), ropeP);
    EXPECT_TRUE(ropeP->IsConnected());
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_TRUE(Sound("Set")->IsPlaying());
}

TEST_F(SetRopeTriggerTest, PlayerArrivingWithARopeJumpsDownForOneSecondWhileTheDelayRuns) {
    Give(*carrier, *ropeP, pickA);
    auto* mover = player->GetComponent<PlayerMover>();
    Enter(*s1, *carrier);
    EXPECT_TRUE(s1->IsAttaching);
    EXPECT_FALSE(mover->IsEnabled());
    EXPECT_EQ(PlayerAnimatorState(), PlayerAnimator::JumpDown);
    e.Seconds(0.95);
    EXPECT_FALSE(mover->IsEnabled());
    e.Seconds(0.1);
    EXPECT_TRUE(mover->IsEnabled());
    EXPECT_EQ(s1->CurrentRope(), ropeP);
}

TEST_F(SetRopeTriggerTest, TornRopeLeavesTheSocketAndTheBuilding) {
    Plug(*s2, *ropeQ);
    // Plugging in switched tearing off, so it has to be turned on before the stretch can tear the
    // rope.
    ropeQ->SimulatedRope()->SetTearingEnabled(true);
    ropeQ->StartPoint()->Translate({0.0f, 0.0f, 200.0f});
    for (int i = 0; i < 120 && !ropeQ->IsTorn(); ++i) e.Frames(1);
    ASSERT_TRUE(ropeQ->IsTorn());
    EXPECT_TRUE(s2->IsFree());
    EXPECT_FALSE(Lists(b->SettedRopes(), ropeQ));
}

TEST_F(SetRopeTriggerTest, SocketOutsideAnyGroupCannotBePulledFromAndSaysSo) {
    SceneObject* lone = SceneObject::Create("Lone");
    // A bare object with no group around it. Plugging in works without one, but a pull-out needs
    // it.
    auto* socket = lone->AddComponent<SetRopeTrigger>();
    Plug(*socket, *ropeP);
    ASSERT_EQ(socket->CurrentRope(), ropeP);
    Enter(*socket, *carrier);
    // The second entry is there for the log check: the message must appear once, not again with
    // the next entry.
    Enter(*socket, *carrier);
    e.Seconds(1.0);
    EXPECT_EQ(socket->CurrentRope(), ropeP);
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_EQ(e.Log().Count("SetRopeTrigger on \"Lone\": no SetRopHandler"), 1u);
}

}  // namespace
}  // namespace tf::test
