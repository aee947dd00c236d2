/*
 * Tests the sockets of one building as a group: the zone that picks a socket for an arriving
 * carrier, and the rule that a pull-out at one socket cancels the delays at the others. The zone
 * picks among free, active sockets, and only for a carrier with a rope that was handed out at
 * another building. The first tests raise the events directly; the last fixture gives the figures
 * bodies and moves them into the volumes, so that the same steps start from real contacts.
 */
#include <gtest/gtest.h>

#include "carrying_scene.h"
#include "platform/physics/rigidbody.h"

namespace tf::test {
namespace {

using SocketGroupTest = CarryingScene;

TEST_F(SocketGroupTest, CountsOnlySocketsActiveInTheHierarchy) {
    EXPECT_EQ(zone->GetActiveTriggerCount(), 3);
    s3->GetObject().SetActive(false);
    EXPECT_EQ(zone->GetActiveTriggerCount(), 2);
}

TEST_F(SocketGroupTest, RegistersItselfWithEverySocket) {
    auto* group = Named<SetRopHandler>("B");
    // A socket without a coordinator cannot be pulled from, so the group has to enter itself in
    // all three.
    for (SetRopeTrigger* s : {s1, s2, s3}) EXPECT_EQ(s->Coordinator(), group);
}

// Sockets of B: S1 at (2, 0, 0), S2 at (0, 0, 5), S3 at (-2, 0, 0).
struct Choice {
    // Also becomes part of the gtest name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    Vector3 carrierAt;
    int taken;     // socket (1-3) holding a rope beforehand, 0 for none
    int inactive;  // socket (1-3) deactivated beforehand, 0 for none
    int expected;  // socket (1-3) that starts its delay, 0 for none
};

// gtest finds this overload by argument-dependent lookup; without it a failing case would be shown
// as raw bytes.
void PrintTo(const Choice& c, std::ostream* os) {
    *os << c.name;
}

class SocketChoiceTest : public CarryingScene, public ::testing::WithParamInterface<Choice> {
protected:
    // Gives null for 0, so callers test the number before they use the result.
    SetRopeTrigger* Socket(int i) const { return i == 1 ? s1 : i == 2 ? s2 : i == 3 ? s3 : nullptr; }
};

TEST_P(SocketChoiceTest, ZoneStartsTheDelayOfTheClosestFreeActiveSocket) {
    const Choice& c = GetParam();
    if (c.taken) {
        Give(*carrier, *ropeP, pickA);
        Socket(c.taken)->ForceAttach(carrier);
        ASSERT_FALSE(Socket(c.taken)->IsFree());
    }
    if (c.inactive) Socket(c.inactive)->GetObject().SetActive(false);
    Give(*bot, *ropeQ, pickA);
    // The next line moves the bot several units at once with the rope in hand. A tear would leave
    // nothing to plug in when the delay ends.
    ropeQ->SimulatedRope()->SetTearingEnabled(false);
    bot->GetTransform().SetPosition(c.carrierAt);
    Enter(*zone, *bot);
    // From (4, 0, 0) S1 is 2 away, S3 6 and S2 about 6.4, so S3 follows when S1 is taken, and S2
    // when S3 is inactive as well. From the origin S1 and S3 are both 2 away and the first listed
    // wins.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Socket(i)->IsAttaching, i == c.expected) << "S" << i;
    e.Seconds(1.1);
    if (c.expected) {
        EXPECT_EQ(Socket(c.expected)->CurrentRope(), ropeQ);
    }
    EXPECT_EQ(bot->HasRope(), c.expected == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketChoiceTest,
                         ::testing::Values(Choice{"NearS1", {4, 0, 0}, 0, 0, 1},
                                           Choice{"NearS3", {-4, 0, 0}, 0, 0, 3},
                                           Choice{"NearS2", {0, 0, 8}, 0, 0, 2},
                                           Choice{"TieKeepsTheFirstListed", {0, 0, 0}, 0, 0, 1},
                                           Choice{"ClosestTaken", {4, 0, 0}, 1, 0, 3},
                                           Choice{"ClosestInactive", {4, 0, 0}, 0, 1, 3},
                                           Choice{"OnlyS2Active", {4, 0, 0}, 1, 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketGroupTest, AllSocketsTakenChoosesNone) {
    for (SetRopeTrigger* s : {s1, s2, s3}) {
        Give(*carrier, *ropeP, pickA);
        s->ForceAttach(carrier);
    }
    Give(*bot, *ropeQ, pickA);
    Enter(*zone, *bot);
    for (SetRopeTrigger* s : {s1, s2, s3}) EXPECT_FALSE(s->IsAttaching);
}

TEST_F(SocketGroupTest, CarriersThatGetNoSocket) {
    struct Case {
        const char* name;
        bool withRope;
        RopePickUpTrigger* source;
    };
    // The choice looks at where the carrier was handed its rope, not at the rope's own building (A).
    for (const Case& c : {Case{"without a rope", false, pickA}, Case{"never handed a rope", true, nullptr},
                          Case{"handed out at B", true, pickB}}) {
        SCOPED_TRACE(c.name);
        // Set directly and not through Give, which skips a null source and would keep pickA from
        // the case before.
        bot->SetTrigger(c.source);
        if (c.withRope) bot->TakeRope(ropeQ);
        // The same place as in the NearS1 case, where a suitable carrier starts a delay, so only
        // the condition under test can prevent it.
        bot->GetTransform().SetPosition({4.0f, 0.0f, 0.0f});
        Enter(*zone, *bot);
        for (SetRopeTrigger* s : {s1, s2, s3}) EXPECT_FALSE(s->IsAttaching);
    }
}

TEST_F(SocketGroupTest, PullOutCancelsTheDelaysAtTheOtherSocketsAlsoForBots) {
    Plug(*s1, *ropeP);  // Blue's rope
    Give(*bot, *ropeQ, pickA);
    Enter(*s2, *bot);
    ASSERT_TRUE(s2->IsAttaching);
    Enter(*s1, *carrier);
    EXPECT_FALSE(s2->IsAttaching);
    EXPECT_FALSE(s3->IsAttaching);
    // The bot gets no new enter event, so nothing starts its delay again and S2 stays free.
    e.Seconds(1.5);
    EXPECT_TRUE(s2->IsFree());
    EXPECT_TRUE(bot->HasRope());
    EXPECT_EQ(carrier->CurrentRope(), ropeP);
}

TEST_F(SocketGroupTest, AttachingSocketRefusesAPullOut) {
    Plug(*s1, *ropeP);
    // No delay runs behind this flag, so nothing clears it while the pull-out would have had its
    // time.
    s1->IsAttaching = true;  // as the group marks it
    Enter(*s1, *carrier);
    e.Seconds(1.0);
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_EQ(s1->CurrentRope(), ropeP);
}

// Through the physics: figures with kinematic bodies walk into the volumes.
class CarryingPhysicsTest : public CarryingScene {
protected:
    void SetUp() override {
        CarryingScene::SetUp();
        // With a step in each frame, one frame after a move is enough for the volumes to notice
        // the figure.
        Time::SetFixedDeltaTime(1.0f / 60.0f);  // one physics step per frame
        // Kinematic bodies stay where the test puts them, unmoved by forces, and still set off
        // triggers.
        for (RopeHandler* h : {carrier, bot})
            h->GetObject().AddComponent<engine::Rigidbody>()->SetKinematic(true);
        // Figures jump up to 20 units in one frame here, which could tear a rope in hand.
        for (Rope* r : {ropeP, ropeQ, ropeB}) r->SimulatedRope()->SetTearingEnabled(false);
        e.Frames(1);
    }
};

TEST_F(CarryingPhysicsTest, BotWalkingIntoTheZonePlugsIntoTheNearestSocket) {
    Give(*bot, *ropeQ, pickA);
    // S2 lies at z = 5, so the bot stands 1.6 away from it and only the zone can start the delay.
    bot->GetTransform().SetPosition({0.0f, 0.0f, 6.6f});  // inside the zone, outside S2's own volume
    e.Frames(1);
    EXPECT_TRUE(s2->IsAttaching);
    e.Seconds(1.05);
    EXPECT_EQ(s2->CurrentRope(), ropeQ);
    EXPECT_EQ(PlugParent(*ropeQ), &ConnectPoint(*s2));
}

TEST_F(CarryingPhysicsTest, PlayerStepsOntoASocketAndOffAgainBeforeThePullOutEnds) {
    Plug(*s1, *ropeP);
    carrier->GetTransform().SetPosition({2.0f, 0.0f, 0.0f});
    e.Frames(1);
    e.Seconds(0.3);
    EXPECT_GT(ropeP->Plug()->GetTransform().LocalPosition().y, 0.1f);
    carrier->GetTransform().SetPosition({0.0f, 0.0f, 20.0f});
    e.Seconds(1.0);
    EXPECT_FALSE(carrier->HasRope());
    EXPECT_EQ(s1->CurrentRope(), ropeP);
    // Coming back has to raise a new enter event and start the pull-out from the beginning; its
    // 0.6 seconds fit into the wait of 0.7.
    carrier->GetTransform().SetPosition({2.0f, 0.0f, 0.0f});
    e.Seconds(0.7);
    EXPECT_EQ(carrier->CurrentRope(), ropeP);
    EXPECT_TRUE(s1->IsFree());
}

}  // namespace
}  // namespace tf::test
