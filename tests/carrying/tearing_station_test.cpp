/*
 * Tests the station that destroys a carried rope once the player has stood in it for a second. An
 * entry with a rope starts the count and fills the timer image; at the end the hand is emptied,
 * the building counts one rope fewer and the player kicks with movement switched off. Leaving
 * earlier cancels the count and drains the timer. The fixture gives both figures a rope
 * beforehand, and the tests step frames of a sixtieth of a second to look just before and just
 * after each moment.
 */
#include <gtest/gtest.h>

#include "app/run/types.h"
#include "carrying/player_rope_destroyer.h"
#include "carrying/rope_handler.h"
#include "match/building.h"
#include "platform/io/loader.h"
#include "platform/physics/world.h"
#include "platform/render/particle_effect.h"
#include "platform/ui/widgets.h"
#include "player/player.h"
#include "player/player_animator.h"
#include "player/player_mover.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// tests/scenes/tearing_station.json after one frame; the player holds RopeP and the bot RopeQ, both
// taken from building A.
class TearingStation : public ::testing::Test {
protected:
    void SetUp() override {
        app::RegisterAllTypes();
        e.LoadScene([] {
            io::LoadSceneFile(SourceDir() + "/tests/scenes/tearing_station.json", SourceDir() + "/assets");
        });
        station = Named<PlayerRopeDestroyer>("Station");
        timer = Named<engine::Image>("Timer");
        player = Named<Player>("Player");
        carrier = Named<RopeHandler>("Player");
        bot = Named<RopeHandler>("Bot");
        a = Named<Building>("A");
        ropeP = Named<Rope>("RopeP");
        ropeQ = Named<Rope>("RopeQ");
        spare = Named<Rope>("Spare");
        tear = Named<engine::ParticleEffect>("TearEffect");
        ASSERT_TRUE(station && timer && player && carrier && bot && a && ropeP && ropeQ && spare && tear);
        // The spare is prepared like the other two but stays untaken, so a test can hand it over
        // later.
        for (Rope* rope : {ropeP, ropeQ, spare}) {
            rope->SetBuilding(a);
            rope->SetTeamId(Named<Team>("Blue"));
        }
        Take(*carrier, *ropeP);
        Take(*bot, *ropeQ);
        e.Frames(1);
    }

    // Does both halves of a pick-up: the hand holds the rope and building A lists it as out.
    // PickUpedRopesCount is checked against that list, so TakeRope alone would not do.
    void Take(RopeHandler& hand, Rope& rope) {
        hand.TakeRope(&rope);
        a->AddPickedRope(&rope);
    }
    void Enter(Component& figure) {
        engine::PhysicsDispatch::TriggerEnter(*station, *figure.GetComponent<engine::Collider>());
    }
    void Exit(Component& figure) {
        engine::PhysicsDispatch::TriggerExit(*station, *figure.GetComponent<engine::Collider>());
    }
    float Fill() const { return timer->FillAmount(); }
    // False while a kick holds the player in place.
    bool Moving() const { return player->Mover()->IsEnabled(); }

    TestEngine e;
    PlayerRopeDestroyer* station = nullptr;
    engine::Image* timer = nullptr;
    Player* player = nullptr;
    RopeHandler* carrier = nullptr;
    RopeHandler* bot = nullptr;
    Building* a = nullptr;
    Rope* ropeP = nullptr;
    Rope* ropeQ = nullptr;
    Rope* spare = nullptr;
    engine::ParticleEffect* tear = nullptr;
};

TEST_F(TearingStation, ARopeHeldForASecondIsDestroyedAndTheHandIsFreeAgain) {
    // A Ref turns false once its object is destroyed, so it can still be asked at the end, when
    // the plain ropeP no longer can.
    Ref<Rope> rope = ropeP;
    Enter(*player);
    e.Frames(30);
    EXPECT_NEAR(Fill(), 0.5f, 0.02f);
    // 59 frames, about 0.98 s: one frame before the end the rope must still be in hand.
    e.Frames(29);
    EXPECT_TRUE(carrier->HasRope());
    EXPECT_EQ(carrier->CurrentRope(), ropeP);

    e.Frames(1);  // 1 s after the entry; the fill sums frame times, which may leave it a hair short
    EXPECT_NEAR(Fill(), 1.0f, 1e-4f);
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_EQ(carrier->CurrentRope(), nullptr);
    // Two ropes were out after SetUp, and the destroyed one has been taken off the count.
    EXPECT_EQ(a->PickUpedRopesCount(), 1) << "the bot's rope is still out";
    EXPECT_EQ(player->Animator()->CurrentState(), PlayerAnimator::Kick);
    EXPECT_FALSE(Moving());
    EXPECT_EQ(tear->PlayCount(), 0);

    e.Frames(30);  // 1.5 s: the kick's tear effect and the station's own, together
    EXPECT_EQ(tear->PlayCount(), 2);
    e.Frames(30);  // 2 s: the kick is over
    EXPECT_TRUE(Moving());
    EXPECT_FLOAT_EQ(Fill(), 1.0f) << "full until the player leaves";

    e.Seconds(4);
    EXPECT_FALSE(rope) << "the rope has fallen and gone";

    // Taken while the player is still inside, so that the exit below happens with a new rope in
    // hand.
    Take(*carrier, *spare);
    EXPECT_TRUE(carrier->HasRope());
    EXPECT_EQ(carrier->CurrentRope(), spare);

    Exit(*player);
    // The drain takes about 0.2 s, or 12 frames, and one more leaves room for rounding.
    e.Frames(13);
    EXPECT_FLOAT_EQ(Fill(), 0.0f);
    EXPECT_TRUE(carrier->HasRope()) << "leaving after a tear changes nothing else";
}

TEST_F(TearingStation, LeavingEarlyKeepsTheRopeAndDrainsTheTimer) {
    Enter(*player);
    e.Frames(36);  // 0.6 s
    const float reached = Fill();
    EXPECT_NEAR(reached, 0.6f, 0.02f);
    Exit(*player);
    // The drain takes the same 0.2 s from 0.6 as from full, so 6 frames, or 0.1 s, bring it to
    // about 0.3.
    e.Frames(6);
    EXPECT_NEAR(Fill(), reached / 2.0f, 0.03f);
    e.Frames(7);
    EXPECT_FLOAT_EQ(Fill(), 0.0f);

    // Well past the moment at which the count would have ended, had leaving not cancelled it.
    e.Seconds(2);
    EXPECT_TRUE(carrier->HasRope());
    EXPECT_EQ(carrier->CurrentRope(), ropeP);
    EXPECT_EQ(a->PickUpedRopesCount(), 2);
    EXPECT_EQ(tear->PlayCount(), 0);
    EXPECT_TRUE(Moving());
}

TEST_F(TearingStation, ReenteringDuringTheDrainFillsFromThereInAFullSecond) {
    Enter(*player);
    e.Frames(36);
    Exit(*player);
    e.Frames(6);
    const float drained = Fill();
    ASSERT_GT(drained, 0.1f);
    ASSERT_LT(drained, 0.5f);

    Enter(*player);
    // The first visit's count would have ended 18 frames into this wait, as 36 + 6 + 18 = 60. The
    // rope still in hand after 59 frames shows that it did not.
    e.Frames(30);
    // The rest of the way is spread over a full second: from 0.3, half a second leads to 0.3 + 0.7
    // / 2 = 0.65.
    EXPECT_NEAR(Fill(), drained + (1.0f - drained) / 2.0f, 0.03f);
    e.Frames(29);
    EXPECT_LT(Fill(), 1.0f);
    EXPECT_TRUE(carrier->HasRope()) << "the first visit's count was cancelled";
    e.Frames(1);
    EXPECT_NEAR(Fill(), 1.0f, 1e-4f);
    EXPECT_FALSE(carrier->HasRope());
}

TEST_F(TearingStation, EmptyHandsAndBotsStartNothing) {
    // SetUp put a rope into this hand, so it has to go before the entry.
    carrier->DropRope();
    Enter(*player);
    // The bot does carry a rope, so an empty hand is not what keeps the station still in its case.
    Enter(*bot);
    e.Frames(10);
    Take(*carrier, *spare);  // a rope that arrives inside does not start the count either
    e.Seconds(2);
    EXPECT_FLOAT_EQ(Fill(), 0.0f);
    EXPECT_EQ(carrier->CurrentRope(), spare);
    EXPECT_EQ(bot->CurrentRope(), ropeQ);
    EXPECT_TRUE(Moving());

    Exit(*player);  // told to drain, already empty
    Exit(*bot);
    e.Frames(20);
    EXPECT_FLOAT_EQ(Fill(), 0.0f);
    EXPECT_EQ(carrier->CurrentRope(), spare);
}

TEST_F(TearingStation, ARopeGoneBeforeTheSecondEndsTheCountWithoutAKick) {
    Enter(*player);
    e.Frames(20);
    // A third of a second into the count the rope is switched off, with neither the station nor
    // the hand being told directly.
    ropeP->Disable();
    // Ends about 1.33 s after the entry, when the count would have run out and a kick would show.
    e.Seconds(1);
    // The hand lets go of a rope that is gone; the station only acts on a rope that is still there.
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_NE(player->Animator()->CurrentState(), PlayerAnimator::Kick);
    EXPECT_EQ(tear->PlayCount(), 0);
}

}  // namespace
}  // namespace tf::test
