#include <gtest/gtest.h>

#include <vector>

#include "platform/nav/nav_avoidance.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/nav_mesh_agent.h"
#include "platform/nav/types.h"
#include "platform/physics/collider.h"
#include "support/test_engine.h"

namespace tf::engine {
namespace {

Vector3 Flat(Vector3 v) {
    return {v.x, 0.0f, v.z};
}

// An open 30 x 30 m floor with the given walkers on it, each sent to its own goal at the start.
struct Field {
    struct Walker {
        Vector3 from, to;
    };
    test::TestEngine engine;
    std::vector<NavMeshAgent*> agents;

    // `more` runs inside the scene load, after the walkers exist, so a test can add objects to the
    // same scene. Destinations are given only once the load has returned.
    Field(const std::vector<Walker>& walkers, bool avoidance, const std::function<void()>& more = {}) {
        engine.LoadScene([&] {
            SceneObject* floor = SceneObject::Create("Floor");
            // A centre at -0.5 with a height of 1 puts the top of the floor at y = 0, where the
            // walkers start.
            floor->GetTransform().SetPosition({0, -0.5f, 0});
            floor->AddComponent<BoxCollider>()->SetSize({30, 1, 30});
            floor->AddComponent<NavMeshWalkable>();
            for (const Walker& w : walkers) {
                SceneObject* o = SceneObject::Create("Walker");
                o->GetTransform().SetPosition(w.from);
                auto* a = o->AddComponent<NavMeshAgent>();
                a->SetAvoidance(avoidance);
                agents.push_back(a);
            }
            if (more) more();
        });
        for (std::size_t i = 0; i < walkers.size(); ++i) EXPECT_TRUE(agents[i]->SetDestination(walkers[i].to));
    }
    Vector3 At(std::size_t i) const { return agents[i]->GetTransform().Position(); }
};

float Gap(const Vector3& a, const Vector3& b) {
    return glm::length(Flat(a - b));
}

// Two walkers head-on along z = 0 and sixteen agents standing a metre apart in a row 10 m off.
std::vector<Field::Walker> HeadOnBesideACrowd() {
    std::vector<Field::Walker> w{{{-8, 0, 0}, {8, 0, 0}}, {{8, 0, 0}, {-8, 0, 0}}};
    for (int i = 0; i < 16; ++i) w.push_back({{-8.0f + i, 0, 10}, {-8.0f + i, 0, 10}});
    return w;
}

// Head-on, crossing at right angles, and three through one point: with avoidance no two bodies
// (radius 0.4 each) overlap by more than a few centimetres; without it they walk through each other.
TEST(NavAvoidance, AgentsOnCrossingPathsKeepApartAndStillArrive) {
    struct Case {
        const char* name;
        std::vector<Field::Walker> walkers;
    } cases[] = {
        {"head-on", {{{-8, 0, 0}, {8, 0, 0}}, {{8, 0, 0}, {-8, 0, 0}}}},
        {"crossing", {{{-8, 0, 0}, {8, 0, 0}}, {{0, 0, -8}, {0, 0, 8}}}},
        {"three", {{{-8, 0, 0}, {8, 0, 0}}, {{8, 0, 0}, {-8, 0, 0}}, {{0, 0, -8}, {0, 0, 8}}}},
        // Enough bodies that neighbours are looked up by cell; the pair crosses several cells.
        {"head-on beside a standing crowd", HeadOnBesideACrowd()},
    };
    for (const Case& c : cases) {
        for (bool avoidance : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (avoidance ? ", avoiding" : ", not avoiding"));
            Field field(c.walkers, avoidance);
            float closest = 1e9f;
            for (int frame = 0; frame < 60 * 12; ++frame) {
                field.engine.Frames(1);
                for (std::size_t i = 0; i < field.agents.size(); ++i)
                    for (std::size_t j = i + 1; j < field.agents.size(); ++j)
                        closest = std::min(closest, Gap(field.At(i), field.At(j)));
            }
            if (avoidance) EXPECT_GT(closest, 0.7f);
            else EXPECT_LT(closest, 0.3f);
            for (std::size_t i = 0; i < field.agents.size(); ++i)
                EXPECT_LT(Gap(field.At(i), c.walkers[i].to), 0.1f) << "walker " << i;
        }
    }
}

TEST(NavAvoidance, ALoneAgentWalksExactlyAsWithoutAvoidance) {
    const std::vector<Field::Walker> one{{{-8, 0, -3}, {8, 0, 5}}};
    Field with(one, true), without(one, false);
    for (int frame = 0; frame < 60 * 8; ++frame) {
        with.engine.Frames(1);
        without.engine.Frames(1);
        // Exact, without a tolerance: avoidance must not change a lone agent's position by even
        // one bit. The test ends at the first differing frame, since later positions build on it.
        ASSERT_EQ(with.At(0), without.At(0)) << "frame " << frame;
    }
}

TEST(NavAvoidance, TheSameCrowdWalksTheSameWayEachRun) {
    const std::vector<Field::Walker> crowd{{{-8, 0, 0}, {8, 0, 0}}, {{8, 0, 0.1f}, {-8, 0, 0}},
                                           {{0, 0, -8}, {0, 0, 8}}, {{0.1f, 0, 8}, {0, 0, -8}}};
    Field a(crowd, true), b(crowd, true);
    for (int frame = 0; frame < 60 * 10; ++frame) {
        a.engine.Frames(1);
        b.engine.Frames(1);
        for (std::size_t i = 0; i < crowd.size(); ++i) ASSERT_EQ(a.At(i), b.At(i)) << "frame " << frame;
    }
}

// A body that is no agent (the player's figure) walks straight through the agent's way; the agent
// gives way, and without the obstacle component it would not.
TEST(NavAvoidance, AgentsGiveWayToAMovingObstacle) {
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "marked" : "unmarked");
        SceneObject* body = nullptr;
        // The callback runs during this constructor, so `body` is declared before it and is set by
        // the time the loop moves it.
        Field field({{{-8, 0, 0}, {8, 0, 0}}}, true, [&] {
            body = SceneObject::Create("Player");
            body->GetTransform().SetPosition({8, 0, 0});
            if (marked) body->AddComponent<AvoidanceObstacle>()->SetRadius(0.4f);
        });
        float closest = 1e9f;
        // The body moves before the frame is stepped, so the step sees its new place. It stands at
        // x = 8 - 3 = 5 after one second and at -16 after eight.
        for (int frame = 0; frame < 60 * 8; ++frame) {
            // 3 m/s toward the agent's start, along its line.
            body->GetTransform().SetPosition({8.0f - 3.0f * (frame + 1) / 60.0f, 0, 0});
            field.engine.Frames(1);
            closest = std::min(closest, Gap(field.At(0), body->GetTransform().Position()));
        }
        if (marked) EXPECT_GT(closest, 0.7f);
        else EXPECT_LT(closest, 0.3f);
    }
}

}  // namespace
}  // namespace tf::engine
