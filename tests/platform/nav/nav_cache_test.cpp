/*
 * Checks that a nav mesh taken from the cache equals a fresh build, and how the cache misses,
 * evicts, fails and shares work between threads. Inputs go through `Build` with and without a
 * cache, and tile bytes and path answers are compared; the hit and size counters tell which
 * lookups were answered from the cache. The threaded tests call the cache directly with a build
 * callback that stays busy until the other threads have asked. The last test uses the cache shared
 * by the whole process.
 */
#include "platform/nav/nav_cache.h"

#include <gtest/gtest.h>

#include <DetourNavMesh.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/io/loader.h"
#include "platform/io/registry.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_world.h"
#include "platform/nav/types.h"
#include "platform/physics/types.h"
#include "support/shapes.h"
#include "support/test_engine.h"

namespace tf::engine {
namespace {

using test::BoxShape;

struct Inputs {
    NavMeshBuildSettings settings;
    std::vector<ColliderShape> walkables, obstacles;
};

// A 20 x 20 m floor, an island across a gap, a turned wall and a pillar: paths that bend, end short and fail.
Inputs Level() {
    ColliderShape pillar;
    pillar.kind = ColliderShape::Kind::Capsule;
    pillar.center = {5, 2, 5};
    pillar.radius = 1.0f;
    return {{},
            {BoxShape({0, -0.5f, 0}, {20, 1, 20}), BoxShape({15, -0.5f, 0}, {4, 1, 4})},
            {BoxShape({0, 1, 0}, {10, 2, 1}, Euler(0, 15, 0)), pillar}};
}

std::unique_ptr<NavMesh> Build(const Inputs& in, NavMeshCache* cache = nullptr) {
    return cache ? NavMesh::Build(in.settings, in.walkables, in.obstacles, *cache)
                 : NavMesh::Build(in.settings, in.walkables, in.obstacles);
}

// Copies the data out of tile 0, so the result outlives the mesh. An empty mesh returns before
// `Detour()` is called.
std::vector<unsigned char> TileBytes(const NavMesh& mesh) {
    if (mesh.Empty()) return {};
    // The cast picks the const overload of getTile, the one Detour makes public.
    const dtMeshTile* tile = static_cast<const dtNavMesh&>(mesh.Detour()).getTile(0);
    return {tile->data, tile->data + tile->dataSize};
}

// Asserts that `mesh` is the one a fresh build of `in` gives: its bytes once Detour took them, and its
// answers to paths across it.
void ExpectSameAsFresh(const NavMesh& mesh, const Inputs& in) {
    const auto fresh = Build(in);
    EXPECT_EQ(mesh.PolygonCount(), fresh->PolygonCount());
    EXPECT_EQ(TileBytes(mesh), TileBytes(*fresh));
    const std::pair<Vector3, Vector3> asks[] = {
        {{0, 0, -5}, {0, 0, 5}}, {{-8, 0, 8}, {8, 0, -8}}, {{0, 0, -5}, {15, 0, 0}}, {{0, 0, -5}, {60, 0, 0}}};
    for (const auto& [from, to] : asks) {
        const NavPath a = mesh.CalculatePath(from, to), b = fresh->CalculatePath(from, to);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.corners, b.corners);
    }
}

TEST(NavMeshCache, CachedMeshIsTheFreshlyBuiltOne) {
    NavMeshCache cache(4);
    const Inputs in = Level();
    const auto first = Build(in, &cache);
    EXPECT_EQ(cache.Hits(), 0u);
    const auto second = Build(in, &cache);
    EXPECT_EQ(cache.Hits(), 1u);
    EXPECT_EQ(cache.Size(), 1u);
    ASSERT_FALSE(second->Empty());
    ExpectSameAsFresh(*first, in);
    ExpectSameAsFresh(*second, in);
    // Detour writes its links into a tile's bytes: each mesh has its own copy.
    EXPECT_NE(&first->Detour(), &second->Detour());
    EXPECT_NE(static_cast<const dtNavMesh&>(first->Detour()).getTile(0)->data,
              static_cast<const dtNavMesh&>(second->Detour()).getTile(0)->data);
}

// A change counts as new input even where the geometry stays the same: -0.0f equals 0.0f when
// compared as floats, so only their bits separate them, and swapping two obstacles moves nothing.
// Each variant starts from the base again.
TEST(NavMeshCache, DifferentInputsBuildAnew) {
    const Inputs base = Level();
    struct Case {
        const char* name;
        std::function<void(Inputs&)> change;
    } cases[] = {
        {"a setting", [](Inputs& in) { in.settings.agentRadius = 0.4f; }},
        {"a wall one float step aside",
         [](Inputs& in) { in.obstacles[0].center.x = std::nextafter(0.0f, 1.0f); }},
        {"a rotation's sign bit", [](Inputs& in) { in.obstacles[1].rotation.y = -0.0f; }},
        {"a shape's unused size", [](Inputs& in) { in.obstacles[1].halfExtents.x = 2.0f; }},
        {"an obstacle fewer", [](Inputs& in) { in.obstacles.pop_back(); }},
        {"the island made an obstacle",
         [](Inputs& in) {
             // Putting the island in front of the obstacles keeps the overall sequence floor,
             // island, wall, pillar; only the split between the two lists moves. A key that ran
             // the lists together without marking the split would take this for the base.
             in.obstacles.insert(in.obstacles.begin(), in.walkables.back());
             in.walkables.pop_back();
         }},
        {"the same shapes in another order", [](Inputs& in) { std::swap(in.obstacles[0], in.obstacles[1]); }},
        {"no walkables", [](Inputs& in) { in.walkables.clear(); }},
    };
    // Room for the eight variants and the base, so nothing is pushed out and the last lookup of
    // the base can still hit.
    NavMeshCache cache(std::size(cases) + 1);
    Build(base, &cache);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = base;
        c.change(in);
        const auto size = cache.Size();
        const auto mesh = Build(in, &cache);
        EXPECT_EQ(cache.Hits(), 0u);
        EXPECT_EQ(cache.Size(), size + 1);
        ExpectSameAsFresh(*mesh, in);
    }
    Build(base, &cache);
    EXPECT_EQ(cache.Hits(), 1u);
}

TEST(NavMeshCache, KeepsOnlyTheMostRecentlyUsed) {
    NavMeshCache cache(3);
    auto at = [](float x) {
        Inputs in = Level();
        in.obstacles[0].center.x = x;
        return in;
    };
    // Walls moving every build: the cache never grows past its capacity.
    for (int i = 0; i < 20; ++i) {
        Build(at(0.1f * static_cast<float>(i)), &cache);
        EXPECT_LE(cache.Size(), 3u);
    }
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    // From oldest to newest the entries are 1, 2, 3. The second ask for 1 is the only hit and
    // makes the order 2, 3, 1, so adding 4 leaves 3, 1, 4.
    Build(at(1), &cache);
    Build(at(2), &cache);
    Build(at(3), &cache);
    Build(at(1), &cache);  // used again: 2 is now the oldest
    Build(at(4), &cache);  // pushes 2 out
    EXPECT_EQ(cache.Hits(), 1u);
    // These three are still held, which takes the count from 1 to 4. The ask for 2 then misses,
    // and storing it pushes another entry out, so the size stays at 3.
    Build(at(1), &cache);
    Build(at(3), &cache);
    Build(at(4), &cache);
    EXPECT_EQ(cache.Hits(), 4u);
    Build(at(2), &cache);
    EXPECT_EQ(cache.Hits(), 4u);
    EXPECT_EQ(cache.Size(), 3u);
}

TEST(NavMeshCache, FailedBuildReachesItsCallerAndKeepsNothing) {
    NavMeshCache cache(2);
    Inputs huge{{.cellSize = 0.05f}, {BoxShape({0, -0.5f, 0}, {400, 1, 20})}, {}};
    // The second round shows that a failure is not remembered: the build throws again and no hit
    // is counted.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_THROW(Build(huge, &cache), NavMeshError);
        EXPECT_EQ(cache.Size(), 0u);
        EXPECT_EQ(cache.Hits(), 0u);
    }
    // Bad settings are refused before the cache is asked.
    EXPECT_THROW(NavMesh::Build({.maxSlope = 90.0f}, huge.walkables, {}, cache), NavMeshError);
    EXPECT_EQ(cache.Size(), 0u);
}

// Threads that ask for inputs another thread is building wait for its result: one build for all.
TEST(NavMeshCache, ConcurrentLookupsShareOneBuild) {
    constexpr int kThreads = 6;
    NavMeshCache cache(2);
    const Inputs in = Level();
    std::atomic<int> builds{0};
    std::atomic<bool> timedOut{false};
    std::vector<std::shared_ptr<const NavMeshData>> got(kThreads);
    {
        // The threads join when this vector is destroyed at the end of the block, so `got` is read
        // only after the last write. Each thread writes its own element and needs no lock.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // The callback waits for five hits, so a lookup that finds the build under way
                // must be counted before it starts waiting, and the cache must let other lookups
                // in while a build runs. A second builder would leave only four lookups to hit,
                // and both would run into the deadline.
                got[static_cast<std::size_t>(t)] = cache.Get(in.settings, in.walkables, in.obstacles, [&] {
                    ++builds;
                    // The builder holds on until every other thread has found its build under way.
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (cache.Hits() < kThreads - 1)
                        if (std::chrono::steady_clock::now() > deadline) {
                            timedOut = true;
                            break;
                        } else
                            std::this_thread::yield();
                    NavMeshData d;
                    d.tile = {1, 2, 3};
                    d.polygonCount = 1;
                    return d;
                });
            });
    }
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(builds, 1);
    // Compares pointers: the threads share one data object and do not hold equal copies.
    for (const auto& d : got) EXPECT_EQ(d, got[0]);
}

TEST(NavMeshCache, ConcurrentLookupsShareAFailure) {
    constexpr int kThreads = 4;
    NavMeshCache cache(2);
    const Inputs in = Level();
    std::atomic<int> builds{0}, failures{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                try {
                    // The return type is spelled out because a body that only throws would be
                    // deduced as void.
                    cache.Get(in.settings, in.walkables, in.obstacles, [&]() -> NavMeshData {
                        ++builds;
                        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        while (cache.Hits() < kThreads - 1 && std::chrono::steady_clock::now() < deadline)
                            std::this_thread::yield();
                        throw NavMeshError("no floor today");
                    });
                } catch (const NavMeshError& e) {
                    // The message shows that waiting threads receive the builder's own error. The
                    // building thread counts too, so one build gives four failures.
                    if (std::string_view(e.what()) == "no floor today") ++failures;
                }
            });
    }
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(failures, kThreads);
    EXPECT_EQ(cache.Size(), 0u);
}

// Two engines loading the same level: the second takes the first one's build and walks the same paths.
TEST(NavMeshCache, SecondEngineOnTheSameLevelBuildsNothing) {
    io::RegisterCoreTypes();
    RegisterPhysicsTypes();
    RegisterNavTypes();
    const std::string dir = test::SourceDir() + "/tests/platform/nav";
    // The cache outlives single tests, so entries for this level may be left from earlier. Hits
    // are compared with a baseline because the counter need not be zero here.
    NavMeshCache::Shared().Clear();
    const auto hits = NavMeshCache::Shared().Hits();
    std::vector<NavPath> paths;
    std::vector<std::vector<unsigned char>> bytes;
    for (int run = 0; run < 2; ++run) {
        // Each engine is gone before the next starts, so the second hit relies on the cache
        // keeping the build beyond its first user. Paths and bytes are copied out while the world
        // still exists.
        test::TestEngine engine;
        engine.LoadScene([&] { io::LoadSceneFile(dir + "/around_wall.json", test::SourceDir() + "/assets"); });
        NavMeshWorld& world = NavMeshWorld::Current();
        paths.push_back(world.CalculatePath({0, 0, -5}, {0, 0, 5}));
        bytes.push_back(TileBytes(world.Mesh()));
        EXPECT_EQ(NavMeshCache::Shared().Hits(), hits + static_cast<unsigned>(run));
    }
    EXPECT_EQ(paths[0].status, NavPathStatus::Complete);
    EXPECT_EQ(paths[1].status, paths[0].status);
    EXPECT_EQ(paths[1].corners, paths[0].corners);
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_EQ(bytes[1], bytes[0]);
}

}  // namespace
}  // namespace tf::engine
