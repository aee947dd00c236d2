/*
 * Checks when balls are thrown along ropes, how they travel and when they vanish, in a loaded
 * scene run frame by frame. The fixture finds the ropes by name and tells which rope a ball
 * belongs to by the ball's parent transform. A ball lasts about a second, so counting live balls
 * cannot give the number thrown; instance ids are gathered per rope while the frames run. Times
 * are counted in frames, sixty to the second.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/run/types.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/io/loader.h"
#include "platform/render/particle_effect.h"
#include "ropes/energy_ball.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// tests/scenes/energy_balls.json, just loaded: the first round of balls has been thrown.
class EnergyBalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The types must be registered before the scene is loaded, because the loader builds
        // components from the type names in the file.
        app::RegisterAllTypes();
        e.LoadScene([] {
            io::LoadSceneFile(SourceDir() + "/tests/scenes/energy_balls.json", SourceDir() + "/assets");
        });
        target = Named<Building>("Target");
        ryu = Named<Ryu>("Launcher");
        r1 = Named<Rope>("R1");
        r2 = Named<Rope>("R2");
        r3 = Named<Rope>("R3");
        r4 = Named<Rope>("R4");
        // A failure here is fatal, so the test bodies can use these pointers without checking them
        // again.
        ASSERT_TRUE(target && ryu && r1 && r2 && r3 && r4);
    }
    static std::vector<Hadouken*> BallsOn(const Rope& rope) {
        std::vector<Hadouken*> out;
        for (Hadouken* h : FindObjectsOfType<Hadouken>())
            if (h->GetTransform().Parent() == &rope.GetTransform()) out.push_back(h);
        return out;
    }
    static int AllBalls() { return static_cast<int>(FindObjectsOfType<Hadouken>().size()); }
    // Runs `frames` one by one, noting every ball that shows up, by rope.
    void Run(int frames) {
        // Noting before each frame and once after the last catches both the balls present at the
        // start and those thrown in the final frame.
        for (int f = 0; f < frames; ++f) {
            Note();
            e.Frames(1);
        }
        Note();
    }
    void Note() {
        // A set of ids counts a ball once however many frames it is seen in. Balls without a
        // parent are skipped, and the key is the parent's name, so rope names must differ.
        for (Hadouken* h : FindObjectsOfType<Hadouken>())
            if (Transform* parent = h->GetTransform().Parent()) thrown[parent->GetObject().Name()].insert(h->InstanceId());
    }
    // Looking up a rope that never had a ball adds an empty set, which gives 0.
    std::size_t Thrown(const char* rope) { return thrown[rope].size(); }
    // A ball thrown now, by hand, along `rope`.
    Hadouken* Launch(Rope& rope) {
        const auto before = BallsOn(rope);
        ryu->LaunchHadouken(&rope, nullptr);
        const auto after = BallsOn(rope);
        // Gives null unless exactly one ball was added, and takes the last one listed to be the
        // new one.
        return after.size() == before.size() + 1 ? after.back() : nullptr;
    }
    static Vector3 At(const Component& c) { return c.GetTransform().Position(); }

    TestEngine e;
    Building* target = nullptr;
    Ryu* ryu = nullptr;
    Rope* r1 = nullptr;
    Rope* r2 = nullptr;
    Rope* r3 = nullptr;
    Rope* r4 = nullptr;
    std::map<std::string, std::set<std::uint64_t>> thrown;
};

TEST_F(EnergyBalls, ARoundAtCreationAndOneEverySecondOnEachRopeWithATeam) {
    EXPECT_EQ(AllBalls(), 3) << "connected or not";
    EXPECT_TRUE(e.Log().Contains("_ropes[3] (\"R4\") has no _team"));
    Run(120);  // two more rounds, the last in this very frame
    for (const char* rope : {"R1", "R2", "R3"}) EXPECT_EQ(Thrown(rope), 3u) << rope;
    EXPECT_EQ(Thrown("R4"), 0u);
    for (Hadouken* ball : BallsOn(*r2)) {
        EXPECT_EQ(ball->TeamId(), TeamId::First);
        EXPECT_EQ(ball->GetComponent<engine::ParticleEffect>()->StartColor(), Color(Color32{40, 110, 255, 255}));
    }
}

TEST_F(EnergyBalls, ABallOnARopeThatIsNotConnectedStaysWhereItWasMadeUntilItsEffectEnds) {
    Ref<Hadouken> ball = BallsOn(*r1).at(0);
    e.Frames(30);
    ASSERT_TRUE(ball);
    EXPECT_EQ(At(*ball), Vector3(0.0f)) << "the template's own place";
    // 30 + 31 = 61 frames, just past the 60 that the effect lasts.
    e.Frames(31);
    EXPECT_FALSE(ball) << "gone with its one-second effect";
}

TEST_F(EnergyBalls, OnAConnectedRopeABallAdvancesOneParticlePerFrameFromTheStart) {
    target->AddSetedRope(r1);
    e.Frames(1);
    const engine::SimulatedRope& simulated = *r1->SimulatedRope();
    ASSERT_EQ(simulated.ActiveParticleCount(), 40);
    Hadouken* ball = Launch(*r1);
    ASSERT_TRUE(ball);
    EXPECT_EQ(At(*ball), simulated.ParticlePosition(0));
    // The ball stands on particle n after n frames, exactly, because both positions are read in
    // the same frame.
    for (int frame = 1; frame <= 38; ++frame) {
        e.Frames(1);
        ASSERT_EQ(At(*ball), simulated.ParticlePosition(frame)) << frame;
    }
    // 39 segments: the run ends in the next frame and the ball rests where it was until its effect ends,
    // a second after the throw.
    const Vector3 rest = At(*ball);
    // The reference turns false once the ball is destroyed, which the raw pointer cannot show. 38
    // + 20 = 58 frames is still within the second, 61 is past it.
    Ref<Hadouken> kept = ball;
    e.Frames(20);
    ASSERT_TRUE(kept);
    EXPECT_EQ(At(*ball), rest);
    e.Frames(3);
    EXPECT_FALSE(kept);
}

TEST_F(EnergyBalls, DisconnectingStopsARunningBallWhereItIs) {
    target->AddSetedRope(r1);
    e.Frames(1);
    Hadouken* ball = Launch(*r1);
    e.Frames(10);
    r1->Disconnect(false);
    const Vector3 stopped = At(*ball);
    EXPECT_EQ(stopped, r1->SimulatedRope()->ParticlePosition(10));
    e.Frames(10);
    EXPECT_EQ(At(*ball), stopped);
}

TEST_F(EnergyBalls, ATearRemovesEveryBallOnTheRopeAtOnce) {
    target->AddSetedRope(r2);
    // Half a second keeps the first round's ball alive and is too early for the second round, so
    // the launch below makes exactly two.
    e.Frames(30);
    ASSERT_TRUE(Launch(*r2));  // one ball rests on R2 from the start, one runs
    ASSERT_EQ(BallsOn(*r2).size(), 2u);
    ASSERT_EQ(r2->Torned.SubscriberCount(), 3u) << "two balls and the building";
    r2->EndPoint()->SetPosition({5.0f, 3.0f, 80.0f});
    for (int i = 0; i < 30 && !r2->IsTorn(); ++i) e.Frames(1);
    ASSERT_TRUE(r2->IsTorn());
    EXPECT_TRUE(BallsOn(*r2).empty());
    EXPECT_EQ(r2->Torned.SubscriberCount(), 0u);
    EXPECT_EQ(BallsOn(*r1).size(), 1u) << "the other ropes keep theirs";
}

TEST_F(EnergyBalls, RopesThatAreGoneAreSkipped) {
    // R3's first ball has to be noted before the rope is disabled, since it goes with the rope and
    // the first note inside Run would come too late.
    Note();
    r3->Disable();
    Run(120);
    EXPECT_EQ(Thrown("R1"), 3u);
    EXPECT_EQ(Thrown("R3"), 1u) << "only the ball of the first round, which went with the rope";
}

}  // namespace
}  // namespace tf::test
