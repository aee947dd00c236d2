/*
 * Builds small levels from boxes with walkable and obstacle markers, then sends agents across them
 * and watches position, path and speed frame by frame. Most tests share one level in which the
 * straight line from start to goal is blocked by a wall, so the route length tells which way a
 * path goes: about 10 m straight through, over 15 m around. The NavMeshWorld tests change the
 * level afterwards and count builds to see which changes lead to a new mesh. The last tests cover
 * registered fields and a scene loaded from a file.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/io/loader.h"
#include "platform/io/registry.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/nav_mesh_agent.h"
#include "platform/nav/nav_world.h"
#include "platform/nav/types.h"
#include "platform/physics/collider.h"
#include "platform/physics/types.h"
#include "support/test_engine.h"

namespace tf::engine {
namespace {

// Drops the height, so that distances to a goal are measured along the floor only.
Vector3 Flat(Vector3 v) {
    return {v.x, 0.0f, v.z};
}

template <class Marker>
SceneObject* Block(const char* name, Vector3 center, Vector3 size) {
    // The marker type decides how the box counts for navigation, and the collider gives it its
    // shape. The position is the centre of the box, so a floor 1 m thick has to sit at y = -0.5 to
    // have its top at zero.
    SceneObject* o = SceneObject::Create(name);
    o->GetTransform().SetPosition(center);
    o->AddComponent<BoxCollider>()->SetSize(size);
    o->AddComponent<Marker>();
    return o;
}

// A 20 x 20 m floor (top at y = 0), a wall 10 m wide across the line x = 0 at z = 0, and a 4 x 4 m island
// centred on (15, 0, 0) across a 3 m gap.
struct Level {
    // Both pointers are filled in while the scene loads and refer to objects living in it. After a
    // test destroys the wall, this one must not be followed any more.
    SceneObject* wall = nullptr;
    NavMeshAgent* agent = nullptr;
    test::TestEngine engine;

    // The default start lies 5 m in front of the middle of the wall, and the usual goal is its
    // mirror image at z = 5.
    explicit Level(Vector3 start = {0, 0, -5}) {
        engine.LoadScene([&] {
            Block<NavMeshWalkable>("Floor", {0, -0.5f, 0}, {20, 1, 20});
            Block<NavMeshWalkable>("Island", {15, -0.5f, 0}, {4, 1, 4});
            wall = Block<NavMeshObstacle>("Wall", {0, 1, 0}, {10, 2, 1});
            SceneObject* bot = SceneObject::Create("Bot");
            bot->GetTransform().SetPosition(start);
            agent = bot->AddComponent<NavMeshAgent>();
        });
    }
    Vector3 Position() const { return agent->GetTransform().Position(); }
    // Runs frames until the agent stands still with its path done, or `seconds` pass.
    int RunUntilArrived(double seconds, const std::function<void()>& eachFrame = {}) {
        // Seconds are turned into frames at 60 per second. The result is the number of frames
        // used, or -1 when time runs out, so callers check for a value above zero.
        const int frames = static_cast<int>(seconds * 60);
        for (int i = 0; i < frames; ++i) {
            engine.Frames(1);
            // Called before the arrival check, so that the observer also sees the frame on which
            // the agent arrives.
            if (eachFrame) eachFrame();
            // The first frame never counts as an arrival, because an agent that has not got going
            // yet also has zero velocity. Both conditions are needed: an agent may stand still far
            // from its goal, or pass within range while still moving.
            if (i > 0 && glm::length(agent->Velocity()) == 0.0f &&
                agent->RemainingDistance() <= agent->StoppingDistance() + 0.01f)
                return i + 1;
        }
        return -1;
    }
};

TEST(NavMeshAgent, WalksAroundTheWallAndStopsWithinItsStoppingDistance) {
    for (float stopping : {0.0f, 2.0f}) {
        SCOPED_TRACE(stopping);
        Level level;
        NavMeshAgent& agent = *level.agent;
        agent.SetStoppingDistance(stopping);
        const Vector3 target{0, 0, 5};
        ASSERT_TRUE(agent.SetDestination(target));
        EXPECT_TRUE(agent.HasPath());
        EXPECT_EQ(agent.PathStatus(), NavPathStatus::Complete);
        const float route = agent.RemainingDistance();
        // With a clearance of half a metre the route bends near x = 5.5 and z = -1 and 1. That
        // gives two legs of about 6.8 m and 2 m past the end of the wall, roughly 15.6 m in all.
        EXPECT_GT(route, 15.0f);  // around the wall, not through it

        bool throughWall = false;
        Vector3 last = level.Position();
        float walked = 0.0f, topSpeed = 0.0f, speedAtQuarterSecond = 0.0f;
        int frame = 0;
        const int frames = level.RunUntilArrived(20.0, [&] {
            const Vector3 p = level.Position();
            // The wall's footprint reaches 5 m to each side in x and half a metre in z. The flag
            // is only ever switched on, so a single frame inside is enough to fail the test.
            throughWall |= std::abs(p.x) < 5.0f && std::abs(p.z) < 0.5f;
            // Summing the steps gives the distance really covered, which is later compared with
            // the planned route less the stopping distance.
            walked += glm::distance(last, p);
            last = p;
            topSpeed = std::max(topSpeed, glm::length(agent.Velocity()));
            // Frame 15 is a quarter second after the start, where 8 * 0.25 gives 2 m/s.
            if (++frame == 15) speedAtQuarterSecond = glm::length(agent.Velocity());
        });
        ASSERT_GT(frames, 0) << "not arrived; at " << last.x << ", " << last.z;
        EXPECT_FALSE(throughWall);
        const float left = glm::distance(Flat(level.Position()), Flat(target));
        EXPECT_LE(left, stopping + 0.05f);
        // Braking may carry the agent up to 0.3 m inside its stopping distance. With a stopping
        // distance of zero this bound is negative and holds by itself.
        EXPECT_GE(left, stopping - 0.3f);
        EXPECT_NEAR(walked, route - stopping, 0.5f);
        // From rest at 8 m/s^2 for a quarter second, then capped at its speed.
        EXPECT_NEAR(speedAtQuarterSecond, 2.0f, 0.2f);
        EXPECT_LE(topSpeed, agent.Speed() + 1e-3f);
        EXPECT_GE(topSpeed, 0.95f * agent.Speed());
        // No faster than its speed allows.
        EXPECT_GE(frames / 60.0f, (route - stopping) / agent.Speed());
        EXPECT_NEAR(level.Position().y, 0.0f, 0.05f);
        // Arriving does not clear the path.
        EXPECT_TRUE(agent.HasPath());
        // It faces the way it walked last (roughly +z after the last corner).
        EXPECT_GT(agent.GetTransform().Forward().z, 0.5f);
    }
}

TEST(NavMeshAgent, UnreachableIslandGivesPartialPathAndStopsAtTheEdge) {
    Level level({0, 0, 3});
    NavMeshAgent& agent = *level.agent;
    agent.SetDestination({15, 0, 0});
    EXPECT_TRUE(agent.HasPath());
    EXPECT_EQ(agent.PathStatus(), NavPathStatus::Partial);
    EXPECT_EQ(CalculatePath(agent, {15, 0, 0}).status, NavPathStatus::Partial);
    // The remaining distance of a partial path runs to the end of that path and not to the island,
    // otherwise this wait could never succeed.
    ASSERT_GT(level.RunUntilArrived(10.0), 0);
    // The floor ends at x = 10, and the agent keeps some clearance from the edge, so it has to
    // stop a little before it.
    EXPECT_GT(level.Position().x, 8.5f);
    EXPECT_LT(level.Position().x, 10.0f);
    EXPECT_EQ(agent.PathStatus(), NavPathStatus::Partial);
}

TEST(NavMeshAgent, CalculatePathLeavesTheAgentsOwnPathAlone) {
    Level level;
    NavMeshAgent& agent = *level.agent;
    agent.SetDestination({-8, 0, -8});
    // A copy taken before the query, so that the corners can be compared afterwards even if the
    // agent's path were changed.
    const NavPath own = agent.Path();
    // The goal lies behind the wall and far from the agent's own destination, so a result stored
    // in the wrong place would be noticed.
    const NavPath other = CalculatePath(agent, {0, 0, 5});
    EXPECT_EQ(other.status, NavPathStatus::Complete);
    EXPECT_GT(other.Length(), 15.0f);
    EXPECT_EQ(agent.Path().corners, own.corners);
    EXPECT_NEAR(own.corners.back().x, -8.0f, 0.01f);
}

TEST(NavMeshAgent, FollowsMovesOnTheSurfaceAndLetsGoWhenLiftedOff) {
    Level level;
    NavMeshAgent& agent = *level.agent;
    Transform& t = agent.GetTransform();
    agent.SetDestination({-8, 0, -8});
    // Lets the agent set off, so that it is lifted in the middle of a walk and not while standing.
    level.engine.Frames(2);
    EXPECT_TRUE(agent.IsOnNavMesh());

    // Lifted 3 m (a toss): the agent lets go and does not pull the object back.
    const Vector3 lifted = t.Position() + Vector3(0, 3, 0);
    t.SetPosition(lifted);
    level.engine.Frames(5);
    EXPECT_FALSE(agent.IsOnNavMesh());
    // Compared exactly: an agent that has let go may not write to the transform at all.
    EXPECT_EQ(t.Position(), lifted);

    // Set down elsewhere on the floor: it carries on from there to its destination.
    t.SetPosition({6, 0, 6});
    level.engine.Frames(1);
    EXPECT_TRUE(agent.IsOnNavMesh());
    // No destination is set again here, so the old one must have survived the time off the mesh.
    EXPECT_GT(level.RunUntilArrived(15.0), 0);
    EXPECT_LT(glm::distance(level.Position(), Vector3(-8, 0, -8)), 0.05f);
}

TEST(NavMeshAgent, WarpOnlyOntoTheMesh) {
    struct Case {
        Vector3 to;
        bool ok;
    } cases[] = {{{7, 0, 7}, true}, {{7, 0.3f, 7}, true}, {{40, 0, 0}, false}, {{0, 20, 0}, false}};
    // A height of 0.3 m is close enough to be accepted, and the agent is then put down at y = 0.
    // The refused points lie far outside the floor, or 20 m above it.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.to.x << " " << c.to.y << " " << c.to.z);
        Level level;
        const Vector3 before = level.Position();
        EXPECT_EQ(level.agent->Warp(c.to), c.ok);
        if (c.ok) {
            EXPECT_NEAR(level.Position().x, c.to.x, 0.01f);
            EXPECT_NEAR(level.Position().y, 0.0f, 0.01f);
        } else {
            // A refused warp has to leave the position exactly as it was.
            EXPECT_EQ(level.Position(), before);
        }
    }
}

TEST(NavMeshAgent, StoppedAgentHaltsAndResumes) {
    Level level({-8, 0, -8});
    NavMeshAgent& agent = *level.agent;
    agent.SetDestination({8, 0, -8});
    // After one second the agent is well on its way along the 16 m route, so stopping it means
    // braking from a walk.
    level.engine.Frames(60);
    agent.SetStopped(true);
    // This second gives the agent time to brake. The position is only recorded afterwards, when it
    // must no longer change at all.
    level.engine.Frames(60);
    const Vector3 held = level.Position();
    level.engine.Frames(10);
    EXPECT_EQ(level.Position(), held);
    EXPECT_EQ(agent.Velocity(), Vec3::Zero);
    EXPECT_TRUE(agent.HasPath());
    // The stop is lifted while the goal is still ahead, so during the frames that follow only the
    // zero time scale can hold the agent in place.
    agent.SetStopped(false);
    // Paused game time moves nothing.
    Time::SetTimeScale(0.0f);
    level.engine.Frames(30);
    EXPECT_EQ(level.Position(), held);
    Time::SetTimeScale(1.0f);
    EXPECT_GT(level.RunUntilArrived(10.0), 0);
    EXPECT_NEAR(level.Position().x, 8.0f, 0.05f);
}

// An agent standing at its goal keeps its corridor's corners from the last step; each way the corridor
// changes afterwards must steer it anew.
TEST(NavMeshAgent, StandingAgentFollowsEveryNewCorridor) {
    struct Case {
        const char* name;
        std::function<void(Level&)> change;
        // Must be the same point that the change sends the agent to, because the expected route
        // length is computed from it.
        Vector3 goal;
    };
    const Case cases[] = {
        {"sent behind the wall", [](Level& l) { l.agent->SetDestination({0, 0, 5}); }, {0, 0, 5}},
        {"carried off by others, then sent on",
         [](Level& l) {
             l.agent->GetTransform().SetPosition({8, 0, 8});
             // One frame lets the agent take up its new place before it gets a destination.
             l.engine.Frames(1);
             l.agent->SetDestination({-8, 0, 8});
         },
         {-8, 0, 8}},
        {"warped, same destination",
         [](Level& l) {
             // A failed ASSERT inside a lambda leaves only the lambda, so the checks in the loop
             // below would still run.
             ASSERT_TRUE(l.agent->Warp({8, 0, -8}));
             l.agent->SetDestination({-8, 0, -8});
         },
         {-8, 0, -8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Level level({-8, 0, -8});
        // A short walk first, so that the agent is left standing with the corners of a finished
        // path.
        level.agent->SetDestination({-6, 0, -6});
        ASSERT_GT(level.RunUntilArrived(5.0), 0);
        level.engine.Frames(30);  // standing: nothing changes its corridor
        c.change(level);
        // Its remaining distance is that of the new route, not what it had left standing.
        EXPECT_NEAR(level.agent->RemainingDistance(), level.agent->CalculatePath(c.goal).Length(), 0.05f);
        bool throughWall = false;
        // The path is watched on every frame, since an agent steering by old corners could cut
        // through the wall and still reach its goal.
        ASSERT_GT(level.RunUntilArrived(20.0, [&] {
            const Vector3 p = level.Position();
            throughWall |= std::abs(p.x) < 5.0f && std::abs(p.z) < 0.5f;
        }), 0);
        EXPECT_FALSE(throughWall);
        EXPECT_LE(glm::distance(Flat(level.Position()), Flat(c.goal)), 0.05f);
    }
}

TEST(NavMeshWorld, RebuildsWhenMarkedCollidersChange) {
    Level level;
    NavMeshWorld& world = NavMeshWorld::Current();
    // The route around the full wall serves as the yardstick for the later steps.
    const auto around = CalculatePath(*level.agent, {0, 0, 5}).Length();
    const auto builds = world.BuildCount();
    EXPECT_GT(around, 15.0f);
    CalculatePath(*level.agent, {0, 0, 5});
    EXPECT_EQ(world.BuildCount(), builds);  // nothing changed, nothing rebuilt

    auto* wallBox = level.wall->GetComponent<BoxCollider>();
    // The steps build on each other, so their order matters: each one starts from the level as the
    // previous one left it. The first flag tells whether the direct 10 m line is open afterwards,
    // the second whether a build is expected.
    struct Step {
        const char* name;
        std::function<void()> change;
        bool straight, rebuilds;
    } steps[] = {
        {"wall marker off", [&] { level.wall->GetComponent<NavMeshObstacle>()->SetEnabled(false); }, true,
         true},
        {"wall marker on", [&] { level.wall->GetComponent<NavMeshObstacle>()->SetEnabled(true); }, false,
         true},
        {"wall moved aside",
         [&] {
             // At z = 8 the wall stands beyond the goal at z = 5, so the direct line is free.
             level.wall->GetTransform().SetPosition({0, 1, 8});
         },
         true, true},
        {"wall back",
         [&] {
             level.wall->GetTransform().SetPosition({0, 1, 0});
         },
         false, true},
        // Less than half a 0.3 m cell: not worth a build.
        {"wall nudged",
         [&] {
             // A shift of 0.1 m stays below the limit of 0.15 m.
             level.wall->GetTransform().SetPosition({0.1f, 1, 0});
         },
         false, false},
        {"wall grown slightly",
         [&] {
             // Growing the length by 0.2 m moves each end outwards by only 0.1 m.
             wallBox->SetSize({10.2f, 2, 1});
         },
         false, false},
        {"wall shrunk",
         [&] {
             // A wall 2 m wide still blocks the direct line, but the detour shrinks to about 10.5
             // m. That is neither straight nor the full way around, so the loop checks this step
             // by its name.
             wallBox->SetSize({2, 2, 1});
         },
         false, true},
        {"wall collider off", [&] { wallBox->SetEnabled(false); }, true, true},
        {"wall collider on",
         [&] {
             // Two changes in one step must lead to a single build, so the mesh may not be rebuilt
             // inside each setter.
             wallBox->SetEnabled(true);
             wallBox->SetSize({10, 2, 1});
         },
         false, true},
        {"wall made a trigger", [&] { wallBox->SetTrigger(true); }, true, true},
        {"wall solid again", [&] { wallBox->SetTrigger(false); }, false, true},
        // Only the parent moves: the wall's own transform is never set.
        {"wall hung under a frame",
         [&] { level.wall->GetTransform().SetParent(&SceneObject::Create("Frame")->GetTransform()); }, false,
         false},
        {"wall's frame moved aside", [&] { level.wall->GetTransform().Parent()->SetPosition({0, 0, 8}); }, true,
         true},
        {"wall's frame back", [&] { level.wall->GetTransform().Parent()->SetPosition({0, 0, 0}); }, false, true},
        {"wall destroyed", [&] { Destroy(level.wall); }, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const auto count = world.BuildCount();
        s.change();
        // The frame and the query after it could each trigger a build. The count is read once both
        // are done, so one change handled twice would fail.
        level.engine.Frames(1);
        const NavPath p = CalculatePath(*level.agent, {0, 0, 5});
        EXPECT_EQ(world.BuildCount(), count + (s.rebuilds ? 1 : 0));
        EXPECT_EQ(p.status, NavPathStatus::Complete);
        if (s.straight)
            EXPECT_NEAR(p.Length(), 10.0f, 0.05f);
        else if (std::string_view(s.name) == "wall shrunk")
            EXPECT_LT(p.Length(), around - 3.0f);
        else
            EXPECT_NEAR(p.Length(), around, 0.5f);
    }
}

TEST(NavMeshWorld, WalkingAgentReplansWhenTheMeshChanges) {
    Level level;
    NavMeshAgent& agent = *level.agent;
    agent.SetDestination({0, 0, 5});
    // Half a second in, the agent is heading for the corner of the wall with most of the detour
    // still ahead.
    level.engine.Seconds(0.5);
    const float before = agent.RemainingDistance();
    // No frame runs between this and the next check, so asking for the remaining distance must
    // itself notice the change and plan again.
    level.wall->GetComponent<NavMeshObstacle>()->SetEnabled(false);
    // Straight on from where it is now, as soon as anything looks.
    EXPECT_LT(agent.RemainingDistance(), before - 3.0f);
    EXPECT_NEAR(agent.RemainingDistance(), glm::distance(level.Position(), Vector3(0, 0, 5)), 0.05f);
    EXPECT_GT(level.RunUntilArrived(5.0), 0);
}

// The used colliders are rechecked when a watched transform changed; another engine's moving walls (a batch
// thread's) are not this engine's changes.
TEST(NavMeshWorld, AnotherEnginesWatchedChangesAreNotCounted) {
    Level a;
    // Fetching the mesh builds it, and from then on changes to the wall's transform are counted.
    NavMeshWorld::Current().Mesh();  // watches the wall
    const auto before = Transform::WatchedChanges();
    {
        // A second engine takes over as the current one for this block, and the first becomes
        // current again when it is destroyed.
        Level b;
        NavMeshWorld::Current().Mesh();
        const auto own = Transform::WatchedChanges();
        b.wall->GetTransform().SetPosition({0, 1, 3});
        // Shows that the second engine does count its own wall, without which the equality after
        // the block would prove nothing.
        EXPECT_GT(Transform::WatchedChanges(), own);
    }
    EXPECT_EQ(Transform::WatchedChanges(), before);
    // The first engine must still be watching its wall after the other one has gone.
    a.wall->GetTransform().SetPosition({0, 1, 3});
    EXPECT_GT(Transform::WatchedChanges(), before);
}

TEST(NavMeshWorld, BadSceneSettingsAreLoggedAndLeaveNoMesh) {
    test::TestEngine engine;
    NavMeshAgent* agent = nullptr;
    engine.LoadScene([&] {
        Block<NavMeshWalkable>("Floor", {0, -0.5f, 0}, {20, 1, 20});
        SceneObject* settings = SceneObject::Create("Navigation");
        // Cells this small would cut the 20 m floor into 4000 by 4000, about 16 million, and the
        // build refuses that.
        settings->AddComponent<NavMeshSettings>()->SetBuildSettings({.cellSize = 0.005f});
        agent = SceneObject::Create("Bot")->AddComponent<NavMeshAgent>();
        SceneObject::Create("Lonely")->AddComponent<NavMeshWalkable>();
    });
    EXPECT_FALSE(agent->SetDestination({5, 0, 5}));
    // More frames give the agent further chances to ask for a mesh. The message must still appear
    // only once and not on every attempt.
    engine.Frames(3);
    EXPECT_FALSE(agent->IsOnNavMesh());
    EXPECT_EQ(engine.Log().Count("use larger cells"), 1u);
    EXPECT_TRUE(engine.Log().Contains("(settings on \"Navigation\")"));
    EXPECT_TRUE(engine.Log().Contains("NavMeshWalkable on \"Lonely\" marks no solid collider"));
}

TEST(NavTypes, RegisteredWithTheirSettings) {
    RegisterNavTypes();
    struct Case {
        const char* type;
        // The names are compared by index, so the order of registration counts as well as the set
        // of fields.
        std::vector<const char*> fields;
    } cases[] = {
        {"NavMeshAgent",
         {"_speed", "_acceleration", "_angularSpeed", "_stoppingDistance", "_autoBraking", "_baseOffset", "_radius",
          "_avoidance"}},
        {"NavMeshSettings",
         {"_agentRadius", "_agentHeight", "_maxClimb", "_maxSlope", "_cellSize", "_cellHeight"}},
        {"NavMeshWalkable", {}},
        {"NavMeshObstacle", {}},
        {"AvoidanceObstacle", {"_radius"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const io::TypeInfo* info = io::Registry::Instance().Find(c.type);
        ASSERT_NE(info, nullptr);
        // The sizes have to match before the loop, which uses one index for both lists.
        ASSERT_EQ(info->fields.size(), c.fields.size());
        for (std::size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(info->fields[i].name, c.fields[i]);
    }
}

TEST(NavScene, AgentFromASceneFileWalksToItsGoal) {
    // All types are registered before the file is loaded, so that the components it names can be
    // found.
    io::RegisterCoreTypes();
    RegisterPhysicsTypes();
    RegisterNavTypes();
    test::TestEngine engine;
    const std::string dir = test::SourceDir() + "/tests/platform/nav";
    engine.LoadScene([&] { io::LoadSceneFile(dir + "/around_wall.json", test::SourceDir() + "/assets"); });
    auto* agent = FindObjectOfType<NavMeshAgent>();
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->StoppingDistance(), 1.0f);
    // Only the root objects of the scene are searched for the goal. Without one of that name it
    // would stay at the origin.
    Vector3 goal{0.0f};
    for (const auto& root : SceneManager::ActiveScene().Roots())
        if (root->Name() == "Goal") goal = root->GetTransform().Position();
    ASSERT_TRUE(agent->SetDestination(goal));
    EXPECT_EQ(NavMeshWorld::Current().Mesh().Settings().agentRadius, 0.4f);
    // Around the slimmer wall clearance: the corner is 5.4 m out, not 5.5.
    const float route = agent->RemainingDistance();
    // With a radius of 0.4 the route passes the wall 0.9 m from its middle line on both sides.
    // That makes two slanted legs of hypot(5.4, 4.1), about 6.78 m each, joined by 1.8 m along the
    // wall's end, or roughly 15.4 m.
    EXPECT_NEAR(route, 2.0f * std::hypot(5.4f, 4.1f) + 1.8f, 0.4f);
    engine.Seconds(8.0);
    const float left = glm::distance(agent->GetTransform().Position(), goal);
    EXPECT_LE(left, 1.05f);
    // The stopping distance from the file is 1 m, with the same allowance of 0.3 m for braking as
    // in the first walking test.
    EXPECT_GE(left, 0.7f);
    EXPECT_EQ(agent->Velocity(), Vec3::Zero);
}

}  // namespace
}  // namespace tf::engine
