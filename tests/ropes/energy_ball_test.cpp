#include <vector>

#include <gtest/gtest.h>

#include "app/types.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/io/loader.h"
#include "platform/render/particle_effect.h"
#include "ropes/energy_ball.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

template <class T>
T* Named(std::string_view name) {
    for (T* c : FindObjectsOfType<T>())
        if (c->GetObject().Name() == name) return c;
    return nullptr;
}

// tests/scenes/energy_balls.json, just loaded: the first round of balls has been thrown.
class EnergyBalls : public ::testing::Test {
protected:
    void SetUp() override {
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
        ASSERT_TRUE(target && ryu && r1 && r2 && r3 && r4);
    }
    static std::vector<Hadouken*> BallsOn(const Rope& rope) {
        std::vector<Hadouken*> out;
        for (Hadouken* h : FindObjectsOfType<Hadouken>())
            if (h->GetTransform().Parent() == &rope.GetTransform()) out.push_back(h);
        return out;
    }
    static int AllBalls() { return static_cast<int>(FindObjectsOfType<Hadouken>().size()); }
    // A ball thrown now, by hand, along `rope`.
    Hadouken* Launch(Rope& rope) {
        const auto before = BallsOn(rope);
        ryu->LaunchHadouken(&rope, nullptr);
        const auto after = BallsOn(rope);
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
};

TEST_F(EnergyBalls, ARoundAtCreationAndOneEverySecondOnEachRopeWithATeam) {
    EXPECT_EQ(AllBalls(), 3) << "connected or not";
    EXPECT_TRUE(BallsOn(*r4).empty());
    EXPECT_TRUE(e.Log().Contains("_ropes[3] (\"R4\") has no _team"));
    e.Seconds(1);
    EXPECT_EQ(AllBalls(), 6);
    e.Seconds(1);
    EXPECT_EQ(AllBalls(), 9);
    for (Hadouken* ball : BallsOn(*r2)) {
        EXPECT_EQ(ball->TeamId(), TeamId::First);
        EXPECT_EQ(ball->GetComponent<engine::ParticleEffect>()->StartColor(), Color(Color32{40, 110, 255, 255}));
    }
}

TEST_F(EnergyBalls, ABallOnARopeThatIsNotConnectedStaysWhereItWasMade) {
    Hadouken* ball = BallsOn(*r1).at(0);
    e.Frames(30);
    EXPECT_EQ(At(*ball), Vector3(0.0f)) << "the template's own place";
}

TEST_F(EnergyBalls, OnAConnectedRopeABallAdvancesOneParticlePerFrameFromTheStart) {
    target->AddSetedRope(r1);
    e.Frames(1);
    const engine::SimulatedRope& simulated = *r1->SimulatedRope();
    ASSERT_EQ(simulated.ActiveParticleCount(), 40);
    Hadouken* ball = Launch(*r1);
    ASSERT_TRUE(ball);
    EXPECT_EQ(At(*ball), simulated.ParticlePosition(0));
    for (int frame = 1; frame <= 38; ++frame) {
        e.Frames(1);
        ASSERT_EQ(At(*ball), simulated.ParticlePosition(frame)) << frame;
    }
    // 39 segments: the run ends in the next frame and the ball rests where it was.
    const Vector3 rest = At(*ball);
    const std::size_t running = e->Routines().ActiveCount();
    e.Frames(1);
    EXPECT_EQ(e->Routines().ActiveCount(), running - 1) << "the run is over after 39 frames";
    e.Frames(5);
    EXPECT_EQ(At(*ball), rest);
    EXPECT_TRUE(ball) << "a finished ball is not destroyed";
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
    e.Seconds(1);  // one ball rests on R2 from the start, one runs
    ASSERT_EQ(BallsOn(*r2).size(), 2u);
    ASSERT_EQ(r2->Torned.SubscriberCount(), 3u) << "two balls and the building";
    r2->EndPoint()->SetPosition({5.0f, 3.0f, 80.0f});
    for (int i = 0; i < 30 && !r2->IsTorn(); ++i) e.Frames(1);
    ASSERT_TRUE(r2->IsTorn());
    EXPECT_TRUE(BallsOn(*r2).empty());
    EXPECT_EQ(r2->Torned.SubscriberCount(), 0u);
    EXPECT_EQ(BallsOn(*r1).size(), 2u) << "the other ropes keep theirs";
}

TEST_F(EnergyBalls, RopesThatAreGoneAreSkipped) {
    r3->Disable();
    e.Seconds(1);
    EXPECT_EQ(AllBalls(), 4) << "R3's first ball went with it; two new ones";
    e.Seconds(1);
    EXPECT_EQ(AllBalls(), 6);
}

}  // namespace
}  // namespace tf::test
