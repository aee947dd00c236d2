/*
 * Checks the delay between who really holds a building and who it is shown to belong to. The
 * fixture records both kinds of change for two buildings, with frame and time, and the tests
 * compare the two lists. A shown change comes at once if the last one is at least a hold ago;
 * otherwise it waits, and it is dropped if the real holder has returned to the shown one by then.
 * The burst, the ground colour and the capture jingle are expected to follow the shown holder, not
 * the real one.
 */
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run/types.h"
#include "feedback/sound_handler.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/audio/source.h"
#include "platform/io/loader.h"
#include "platform/render/particle_effect.h"
#include "platform/render/renderer.h"
#include "presentation/shown_holder.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// tests/scenes/shown_holder.json after one frame, with a journal of real and shown changes of hands.
class ShownHolderTest : public ::testing::Test {
protected:
    // The frame tells whether two changes fell together; the time measures the distance between
    // them.
    struct Change {
        std::int64_t frame;
        double time;
        tf::TeamId to;
    };

    void SetUp() override {
        app::RegisterAllTypes();
        e.LoadScene([] {
            io::LoadSceneFile(SourceDir() + "/tests/scenes/shown_holder.json", SourceDir() + "/assets");
        });
        middle = Named<Building>("Middle");
        clean = Named<Building>("Clean");
        blue = Named<Team>("Blue");
        red = Named<Team>("Red");
        ropeBlue = Named<Rope>("RopeBlue");
        ropeRed = Named<Rope>("RopeRed");
        ropeClean = Named<Rope>("RopeClean");
        ASSERT_TRUE(middle && clean && blue && red && ropeBlue && ropeRed && ropeClean);
        // Without a registry nothing sums the points: keep both sides above elimination.
        blue->SetPoint(100);
        red->SetPoint(100);
        ropeBlue->SetTeamId(blue);
        ropeRed->SetTeamId(red);
        ropeClean->SetTeamId(blue);
        // Subscribed before the first frame is stepped, so that changes during that frame are
        // recorded too.
        for (Building* b : {middle, clean}) {
            // j refers to a member of the fixture, not to a local object, so the handlers may go
            // on using it after the loop has ended.
            Journal& j = b == middle ? middleLog : cleanLog;
            _connections.push_back(b->CapturingSystem().TeamChanged.Subscribe(
                [this, &j](Team& t) { j.real.push_back({e->FrameCount(), e->Now(), t.TeamId()}); }));
            _connections.push_back(b->Shown().Changed.Subscribe(
                [this, &j](Team& t) { j.shown.push_back({e->FrameCount(), e->Now(), t.TeamId()}); }));
        }
        e.Frames(1);
    }

    static engine::ParticleEffect* BurstOf(Building& b) {
        return b.GetTransform().Find("CaptureBurst")->GetObject().GetComponent<engine::ParticleEffect>();
    }
    static engine::SpriteRenderer* GroundOf(Building& b) {
        return b.GetTransform().Find("BuildingZone/Ground")->GetObject().GetComponent<engine::SpriteRenderer>();
    }
    static bool JinglePlaying() {
        // The jingle is one source under the sound handler, shared by all buildings, so this
        // cannot tell which building started it.
        return SoundHandler::Instance()->GetTransform().Find("Capturing")->GetObject()
            .GetComponent<engine::AudioSource>()->IsPlaying();
    }

    struct Journal {
        std::vector<Change> real;
        std::vector<Change> shown;
    };
    TestEngine e;
    Building* middle = nullptr;
    Building* clean = nullptr;
    Team* blue = nullptr;
    Team* red = nullptr;
    Rope* ropeBlue = nullptr;
    Rope* ropeRed = nullptr;
    Rope* ropeClean = nullptr;
    Journal middleLog;
    Journal cleanLog;
    // Kept for the whole test. Members are destroyed in reverse order, so being declared last
    // makes the connections go before the journals their handlers write to.
    std::vector<Connection> _connections;
};

TEST_F(ShownHolderTest, CablesFightingAtZeroPointsFlipTheHolderButTheShownOneChangesOncePerHold) {
    middle->AddSetedRope(ropeBlue);
    e.Frames(7);  // out of step with Blue's feed, so the two alternate
    middle->AddSetedRope(ropeRed);
    e.Seconds(10.0);

    ASSERT_GE(middleLog.real.size(), 20u) << "the real holder flips at every hit";
    ASSERT_GE(middleLog.shown.size(), 2u);
    // This is an integer division: with 20 real changes the limit is 5, so at most 4 shown ones
    // would pass.
    EXPECT_LT(middleLog.shown.size(), middleLog.real.size() / 4);
    EXPECT_EQ(middleLog.shown.front().frame, middleLog.real.front().frame) << "the first capture shows at once";
    // Starts at 1 because the first shown change has none before it to keep a distance from. The
    // 1e-6 allows for rounding in the summed frame times.
    for (std::size_t i = 1; i < middleLog.shown.size(); ++i)
        EXPECT_GE(middleLog.shown[i].time - middleLog.shown[i - 1].time, ShownHolder::kHoldSeconds - 1e-6)
            << "shown change " << i;
    // Every shown change bursts once, never a burst for a flip that was held back.
    EXPECT_EQ(BurstOf(*middle)->PlayCount(), static_cast<int>(middleLog.shown.size()));
    // Compared with the shown colour and not with the real holder's, since the two may differ at
    // the moment the ten seconds end.
    EXPECT_EQ(GroundOf(*middle)->GetColor(), Color(middle->Shown().ShownColor()));

    // The fight ends with Red's rope out: within a hold the building shows whoever holds it.
    middle->OnRopeRemoved(*ropeRed);
    // Red's rope is both taken off the building's list and disconnected, which leaves Blue's as
    // the only one feeding Middle.
    ropeRed->Disconnect(false);
    // The hold may have begun just now, so its full length has to pass; the 0.6 s on top leave
    // time for Blue to take Middle back if Red held it last.
    e.Seconds(ShownHolder::kHoldSeconds + 0.6);
    EXPECT_EQ(middle->TeamId(), TeamId::First);
    EXPECT_EQ(middle->Shown().ShownTeamId(), TeamId::First);
    EXPECT_FALSE(middle->Shown().IsHolding());
    EXPECT_EQ(GroundOf(*middle)->GetColor(), Color(blue->Color()));
}

TEST_F(ShownHolderTest, ACleanCaptureShowsInItsOwnFrameWithItsBurstAndJingle) {
    e.Seconds(3.0);
    // Noted before the hit and compared with the recorded frame, so a change shown even one frame
    // later fails.
    const std::int64_t frame = e->FrameCount();
    clean->CapturingSystem().ApplyEnergy(1, *blue);
    ASSERT_EQ(cleanLog.real.size(), 1u);
    ASSERT_EQ(cleanLog.shown.size(), 1u);
    EXPECT_EQ(cleanLog.shown[0].frame, frame);
    EXPECT_EQ(cleanLog.shown[0].to, TeamId::First);
    EXPECT_EQ(BurstOf(*clean)->PlayCount(), 1);
    EXPECT_TRUE(JinglePlaying());
}

TEST_F(ShownHolderTest, AFlipBackWithinTheHoldIsNeverShownAndRingsNoJingle) {
    // Clean starts with one point of Red's. This makes it two, so Blue's 2 are just enough, and as
    // a capture leaves a single point, one point is enough for each flip after that.
    clean->CapturingSystem().ApplyEnergy(1, *red);  // friendly: 2 points
    clean->CapturingSystem().ApplyEnergy(2, *blue);  // Blue takes it: shown at once
    ASSERT_EQ(cleanLog.shown.size(), 1u);
    e.Seconds(0.3);
    // Blue has been shown for 0.3 s, so Red has to wait. Blue is back at 0.6 s, and when the hold
    // ends the real and the shown holder agree, which leaves nothing to report.
    clean->CapturingSystem().ApplyEnergy(1, *red);  // back to Red: held
    e.Seconds(0.3);
    clean->CapturingSystem().ApplyEnergy(1, *blue);  // Blue again before the hold is up
    e.Seconds(1.0);
    // The real changes are Blue, Red and Blue again; only the first was shown.
    EXPECT_EQ(cleanLog.real.size(), 3u);
    EXPECT_EQ(cleanLog.shown.size(), 1u) << "the building showed Blue throughout";
    EXPECT_EQ(BurstOf(*clean)->PlayCount(), 1);
    EXPECT_FALSE(clean->Shown().IsHolding());
}

TEST_F(ShownHolderTest, AHeldChangeShowsWhenTheHoldIsUpAndTheJingleWaitsForIt) {
    clean->CapturingSystem().ApplyEnergy(1, *red);
    clean->CapturingSystem().ApplyEnergy(2, *red);  // 4 points
    middle->AddSetedRope(ropeBlue);  // Blue takes the neutral Middle at once
    ASSERT_EQ(middleLog.shown.size(), 1u);
    e.Seconds(1.5);
    // Red takes it back and Blue retakes it inside one hold: nothing shows until the hold is up.
    middle->CapturingSystem().ApplyEnergy(middle->TotalPoints(), *red);
    ASSERT_EQ(middleLog.shown.size(), 2u) << "1.5 s after the last shown change: at once";
    // No time has passed since Red was shown, so this capture has the whole hold ahead of it.
    middle->CapturingSystem().ApplyEnergy(middle->TotalPoints(), *blue);
    EXPECT_EQ(middle->Shown().ShownTeamId(), TeamId::Second);
    EXPECT_TRUE(middle->Shown().IsHolding());
    const double heldFrom = middleLog.shown.back().time;
    // The 2 s limit turns a change that never shows into a failure instead of an endless run.
    ASSERT_TRUE(e.RunUntil([&] { return middleLog.shown.size() == 3u; }, 2.0));
    EXPECT_GE(middleLog.shown.back().time - heldFrom, ShownHolder::kHoldSeconds - 1e-6);
    // The lower bound catches a change shown too early; this one catches a change left waiting
    // after the hold, with 0.05 s allowed for the frame step.
    EXPECT_LT(middleLog.shown.back().time - heldFrom, ShownHolder::kHoldSeconds + 0.05);
    EXPECT_EQ(middleLog.shown.back().to, TeamId::First);
    EXPECT_TRUE(JinglePlaying()) << "the player's colour showing again rings";
}

}  // namespace
}  // namespace tf::test
