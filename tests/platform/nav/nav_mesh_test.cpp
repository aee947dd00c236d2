/*
 * Builds nav meshes from a few simple shapes and checks the paths, corners and refusals they give,
 * against values worked out by hand or against a second computation. The path tests lay out
 * obstacles and gaps that leave a known route. The corridor test walks a Detour path corridor over
 * a mesh and, at each step, compares a reused corner pull with one made from nothing. The build
 * tests probe which points lie on the mesh, which inputs are refused and which way shape triangles
 * face.
 */
#include "platform/nav/nav_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <DetourNavMeshQuery.h>
#include <DetourPathCorridor.h>

#include "support/shapes.h"

namespace tf::engine {
namespace {

using test::BoxShape;

// A 20 x 20 m floor whose top is at y = 0.
ColliderShape Floor(Vector3 center = {0, 0, 0}, Vector3 size = {20, 1, 20}) {
    // `center` is the middle of the top face: the box moves down by half its height, so a height
    // of 1 puts its own centre 0.5 below.
    return BoxShape(center - Vector3(0, size.y * 0.5f, 0), size);
}

TEST(NavMeshPath, LengthFollowsTheWalkableRoute) {
    const NavMeshBuildSettings settings;  // radius 0.5, cells 0.3
    const float r = settings.agentRadius;
    const ColliderShape floor = Floor();
    // A wall 10 m wide and 1 m deep across the straight line from (0, -5) to (0, 5).
    const ColliderShape wall = BoxShape({0, 1, 0}, {10, 2, 1});
    // The shortest way bends at two wall corners pushed out by the radius, at x = 5.5 and z = -1
    // and 1. Each slanted leg is hypot(5.5, 4) = 6.80 and the stretch past the wall's end is 2,
    // about 15.6 in all. Start, two bends and end make four corners.
    const float aroundWall = 2.0f * std::hypot(5.0f + r, 5.0f - (0.5f + r)) + 2.0f * (0.5f + r);
    struct Case {
        const char* name;
        std::vector<ColliderShape> obstacles;
        float expected;
        std::size_t minCorners;
    } cases[] = {
        {"open floor", {}, 10.0f, 2},
        {"around a wall", {wall}, aroundWall, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mesh = NavMesh::Build(settings, std::span(&floor, 1), c.obstacles);
        ASSERT_FALSE(mesh->Empty());
        const NavPath path = mesh->CalculatePath({0, 0, -5}, {0, 0, 5});
        EXPECT_EQ(path.status, NavPathStatus::Complete);
        ASSERT_GE(path.corners.size(), c.minCorners);
        // Erosion rounds the clearance up to whole cells and contours simplify by about a cell.
        EXPECT_NEAR(path.Length(), c.expected, 0.6f);
        EXPECT_NEAR(path.corners.front().z, -5.0f, 0.01f);
        EXPECT_NEAR(path.corners.back().z, 5.0f, 0.01f);
        for (const Vector3& corner : path.corners) EXPECT_NEAR(corner.y, 0.0f, 0.01f);
        // The sum over corners is what Length() reports.
        float sum = 0.0f;
        for (std::size_t i = 1; i < path.corners.size(); ++i)
            sum += glm::distance(path.corners[i - 1], path.corners[i]);
        EXPECT_FLOAT_EQ(path.Length(), sum);
    }
}

TEST(NavMeshPath, SeparateIslandGivesPartialPathToTheNearestPoint) {
    // Main floor x in [-10, 10]; an island x in [13, 17] across a 3 m gap.
    const ColliderShape floors[] = {Floor(), Floor({15, 0, 0}, {4, 1, 4})};
    const auto mesh = NavMesh::Build({}, floors, {});
    const NavPath path = mesh->CalculatePath({0, 0, 0}, {15, 0, 0});
    EXPECT_EQ(path.status, NavPathStatus::Partial);
    ASSERT_FALSE(path.corners.empty());
    // It stops at the main floor's eroded edge, short of the gap.
    EXPECT_LT(path.corners.back().x, 10.0f);
    // The eroded edge lies near 10 - 0.5 = 9.5. The lower bound leaves room for rounding to cells
    // and still proves that the path went almost up to the gap.
    EXPECT_GT(path.corners.back().x, 8.5f);
    // From the island itself the target is reachable.
    EXPECT_EQ(mesh->CalculatePath({14, 0, 0}, {16, 0, 1}).status, NavPathStatus::Complete);
}

TEST(NavMeshPath, AskedAgainGivesTheSameAnswerEvenAfterManyOthers) {
    const ColliderShape floors[] = {Floor(), Floor({15, 0, 0}, {4, 1, 4})};
    const ColliderShape wall = BoxShape({0, 1, 0}, {10, 2, 1});
    const auto mesh = NavMesh::Build({}, floors, std::span(&wall, 1));
    // Same start, different ends, and the same two points either way round.
    const std::pair<Vector3, Vector3> asks[] = {
        {{0, 0, -5}, {0, 0, 5}}, {{0, 0, -5}, {15, 0, 0}}, {{0, 0, 5}, {0, 0, -5}}, {{0, 0, -5}, {60, 0, 0}}};
    std::vector<NavPath> first;
    for (const auto& [from, to] : asks) first.push_back(mesh->CalculatePath(from, to));
    EXPECT_EQ(first[0].status, NavPathStatus::Complete);
    EXPECT_EQ(first[1].status, NavPathStatus::Partial);
    EXPECT_EQ(first[3].status, NavPathStatus::Invalid);
    EXPECT_NEAR(first[2].corners.back().z, -5.0f, 0.01f);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "asked again at once" : "asked again after thousands of other paths");
        // Asked backwards, so each repeat follows a different query than it did the first time,
        // and an answer that leans on the query before it would show. The index is tested before
        // it is decremented, so it runs from 3 to 0 without wrapping.
        for (std::size_t i = std::size(asks); i-- > 0;) {
            const NavPath again = mesh->CalculatePath(asks[i].first, asks[i].second);
            EXPECT_EQ(again.status, first[i].status);
            EXPECT_EQ(again.corners, first[i].corners);
        }
        for (int k = 0; k < 5000; ++k)
            mesh->CalculatePath({-8.0f + 0.001f * static_cast<float>(k), 0, 8}, {8, 0, -8});
    }
}

// Corners pulled again after each move of a walking corridor take over the last pull's tail; they must
// be what a fresh pull gives, bit for bit, and so must the steering corners read off them.
TEST(NavMeshPath, CornersOfAMovingCorridorMatchAFreshPull) {
    const ColliderShape floor = Floor({0, 0, 0}, {30, 1, 30});
    std::vector<ColliderShape> obstacles;
    // A 3 by 3 grid of boxes 9 m apart, each turned 20 degrees more than the last. For i = 5, i %
    // 3 is 2 and i / 3 is 1, which gives a box at x = 9, z = 0, 4 m wide and turned by 100
    // degrees.
    for (int i = 0; i < 9; ++i) {
        ColliderShape b = BoxShape({-9.0f + 9.0f * (i % 3), 1, -9.0f + 9.0f * (i / 3)}, {2.0f + i % 3, 2, 3});
        b.rotation = Euler(0, 20.0f * i, 0);
        obstacles.push_back(b);
    }
    const auto mesh = NavMesh::Build({}, std::span(&floor, 1), obstacles);
    ASSERT_FALSE(mesh->Empty());
    // Only the first `count` entries are compared; what lies behind them is not part of the
    // answer. memcmp looks at bits, so even -0.0f against 0.0f counts as a difference.
    auto same = [](const NavCorridorCorners& a, const NavCorridorCorners& b) {
        if (a.count != b.count) return false;
        const auto n = static_cast<std::size_t>(a.count);
        return std::memcmp(a.verts.data(), b.verts.data(), 3 * n * sizeof(float)) == 0 &&
               std::memcmp(a.flags.data(), b.flags.data(), n) == 0 &&
               std::memcmp(a.refs.data(), b.refs.data(), n * sizeof(NavPolyRef)) == 0;
    };
    const std::pair<Vector3, Vector3> walks[] = {{{-13, 0, -13}, {13, 0, 13}},
                                                 {{13, 0, -13}, {-13, 0, 12}},
                                                 {{0, 0, -13}, {1, 0, 13}},
                                                 {{-13, 0, 0}, {13, 0, -4.5f}}};
    int compared = 0;
    for (const auto& [from, to] : walks) {
        SCOPED_TRACE(testing::Message() << "from " << from.x << "," << from.z);
        Vector3 start;
        NavPolyRef poly = 0;
        ASSERT_TRUE(mesh->SamplePosition(from, mesh->StartExtents(), start, &poly));
        dtPathCorridor corridor;
        // init has to come first, since it allocates the path buffer the later calls fill. reset
        // leaves the corridor with just the start polygon, and setCorridor then gives it the whole
        // polygon path.
        corridor.init(NavMesh::kMaxPathPolys);
        corridor.reset(poly, &start.x);
        std::vector<NavPolyRef> polys;
        Vector3 end;
        NavPathStatus status;
        ASSERT_GT(mesh->FindPolygonPath(poly, start, to, polys, end, status), 0);
        corridor.setCorridor(&end.x, polys.data(), static_cast<int>(polys.size()));
        // Lives across the steps of one walk, so each pull finds the last one's corners in it.
        // `fresh` is made anew at each step and has nothing to take over.
        NavCorridorCorners kept;
        for (int step = 0; step < 900; ++step) {
            const Vector3 at{corridor.getPos()[0], corridor.getPos()[1], corridor.getPos()[2]};
            const Vector3 target{corridor.getTarget()[0], corridor.getTarget()[1], corridor.getTarget()[2]};
            const std::span corridorPolys(corridor.getPath(),
                                          static_cast<std::size_t>(corridor.getPathCount()));
            mesh->Corners(at, target, corridorPolys, kept);
            NavCorridorCorners fresh;
            mesh->Corners(at, target, corridorPolys, fresh);
            ASSERT_TRUE(same(kept, fresh)) << "step " << step;
            ++compared;
            // Steering corners as the corridor finds them, for several lengths (a pull cut at each).
            for (const int max : {1, 2, 3, 6}) {
                float verts[18], ownVerts[18];
                unsigned char flags[6], ownFlags[6];
                dtPolyRef refs[6];
                const int n = kept.SteerCorners(at, max, verts, flags);
                // A negative count means the kept corners give no answer for this length, so there
                // is nothing to compare.
                if (n < 0) continue;
                const int own =
                    corridor.findCorners(ownVerts, ownFlags, refs, max, &mesh->Query(), &mesh->Filter());
                ASSERT_EQ(n, own) << "step " << step << ", " << max << " corners";
                const auto k = static_cast<std::size_t>(n);
                EXPECT_EQ(std::memcmp(verts, ownVerts, 3 * k * sizeof(float)), 0);
                EXPECT_EQ(std::memcmp(flags, ownFlags, k), 0);
            }
            // Fewer than two corners leave nothing to walk to, and the code below reads the second
            // corner from verts[3] to verts[5].
            if (kept.count < 2) break;
            // Toward the next corner with a sideways wobble, now and then into a wall.
            const Vector3 next{kept.verts[3], kept.verts[4], kept.verts[5]};
            Vector3 dir = next - at;
            dir.y = 0.0f;
            // Keeps normalize from dividing by a length of nearly zero.
            if (glm::length(dir) < 1e-4f) break;
            dir = glm::normalize(dir);
            const float side = 0.4f * std::sin(0.37f * static_cast<float>(step));
            // (-z, x) is the direction turned a quarter on the ground, so the walker drifts by up
            // to 0.4 of its stride to either side. Every seventh step is 0.35 m instead of 0.06 m.
            // The goal may lie off the mesh; movePosition slides along the surface and keeps the
            // corridor on it.
            const Vector3 move = (dir + Vector3(-dir.z, 0, dir.x) * side) * (step % 7 == 0 ? 0.35f : 0.06f);
            const Vector3 goal = at + move;
            corridor.movePosition(&goal.x, &mesh->Query(), &mesh->Filter());
        }
    }
    // Guards against walks that break off early: up to 4 x 900 comparisons are possible, and loops
    // that ended at once would otherwise pass without checking anything.
    EXPECT_GT(compared, 200);
}

TEST(NavMeshPath, NoPathWithoutMeshOrOffIt) {
    const ColliderShape floor = Floor();
    const auto mesh = NavMesh::Build({}, std::span(&floor, 1), {});
    // A build without walkables is no error: it returns a mesh that holds nothing and can still be
    // asked for paths.
    const auto empty = NavMesh::Build({}, {}, {});
    EXPECT_TRUE(empty->Empty());
    struct Case {
        const char* name;
        const NavMesh* mesh;
        Vector3 from, to;
    } cases[] = {
        {"empty mesh", empty.get(), {0, 0, 0}, {1, 0, 1}},
        {"start far above", mesh.get(), {0, 30, 0}, {1, 0, 1}},
        {"target far away", mesh.get(), {0, 0, 0}, {60, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NavPath p = c.mesh->CalculatePath(c.from, c.to);
        EXPECT_EQ(p.status, NavPathStatus::Invalid);
        EXPECT_TRUE(p.corners.empty());
        EXPECT_EQ(p.Length(), 0.0f);
    }
}

TEST(NavMeshBuild, ObstaclesAreSolidAndKeepTheAgentRadius) {
    const ColliderShape floor = Floor();
    ColliderShape pillar;  // a capsule 4 m tall, radius 1, standing at (5, 0, 5)
    pillar.kind = ColliderShape::Kind::Capsule;
    pillar.center = {5, 2, 5};
    pillar.radius = 1.0f;
    pillar.halfHeight = 1.0f;
    const ColliderShape obstacles[] = {BoxShape({-5, 1.5f, -5}, {3, 3, 3}), pillar};
    const auto mesh = NavMesh::Build({}, std::span(&floor, 1), obstacles);
    const Vector3 near{0.2f, 1.0f, 0.2f};
    Vector3 p;
    // The box reaches x = -5 + 1.5 = -3.5, and with the 0.5 radius the mesh begins near -3.0, so
    // -3.3 is off it and -2.5 on it. The pillar reaches 5 + 1 = 6, so the mesh begins near 6.5,
    // between 6.3 and 7.0.
    struct Case {
        Vector3 at;
        bool onMesh;
    } cases[] = {
        {{-5, 0, -5}, false},     // inside the hollow box taller than an agent
        {{-3.3f, 0, -5}, false},  // within the radius of its face
        {{-2.5f, 0, -5}, true},  {{5, 0, 5}, false}, {{6.3f, 0, 5}, false},
        {{7.0f, 0, 5}, true},    {{0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.at.x << ", " << c.at.z);
        // Detour returns the nearest point of any polygon whose bounds meet the box: compare positions.
        const bool found =
            mesh->SamplePosition(c.at, near, p) && std::hypot(p.x - c.at.x, p.z - c.at.z) < 0.01f;
        EXPECT_EQ(found, c.onMesh) << p.x << " " << p.y << " " << p.z;
    }
}

// Each case has one cause, and the message must contain its name. NaN compares false with every
// number, so a plain test for zero or less would let that cell size through. The last case has a
// valid cell size but too large a level for it: 400 / 0.05 = 8000 by 20 / 0.05 = 400 cells.
TEST(NavMeshBuild, BadSettingsAndOversizedLevelsAreRefusedByName) {
    const ColliderShape floor = Floor();
    struct Case {
        const char* expect;
        NavMeshBuildSettings settings;
        ColliderShape floor;
    } cases[] = {
        {"agent radius", {.agentRadius = 0.0f}, floor},
        {"agent height", {.agentHeight = -1.0f}, floor},
        {"cell size", {.cellSize = NAN}, floor},
        {"max slope", {.maxSlope = 90.0f}, floor},
        {"max climb", {.maxClimb = -0.1f}, floor},
        {"use larger cells", {.cellSize = 0.05f}, Floor({0, 0, 0}, {400, 1, 20})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        try {
            NavMesh::Build(c.settings, std::span(&c.floor, 1), {});
            // Reached only if nothing was thrown; without it an accepted bad input would go
            // unnoticed.
            ADD_FAILURE() << "built";
        } catch (const NavMeshError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
}

TEST(NavMeshBuild, ShapeTrianglesFaceOutward) {
    ColliderShape sphere, capsule;
    sphere.center = {1, 2, 3};
    capsule.kind = ColliderShape::Kind::Capsule;
    capsule.rotation = Euler(90, 0, 30);
    const ColliderShape shapes[] = {BoxShape({0, 0, 0}, {1, 2, 3}, Euler(10, 20, 30)), sphere, capsule};
    for (const ColliderShape& s : shapes) {
        std::vector<float> v;
        std::vector<int> t;
        AppendShapeTriangles(s, v, t);
        ASSERT_FALSE(t.empty());
        int outward = 0, degenerate = 0;
        for (std::size_t i = 0; i < t.size(); i += 3) {
            auto at = [&](int k) { return Vector3(v[3 * k], v[3 * k + 1], v[3 * k + 2]); };
            const Vector3 a = at(t[i]), b = at(t[i + 1]), c = at(t[i + 2]);
            // The winding a, b, c fixes the normal's side. These shapes are convex with their
            // centre inside, so an outward normal points away from the centre on each triangle.
            const Vector3 n = glm::cross(b - a, c - a);
            // A triangle without area has no facing and is counted apart. One that faces inward is
            // counted in neither number, so the sum below falls short of the triangle count.
            if (glm::length(n) < 1e-6f)
                ++degenerate;
            else if (glm::dot(n, (a + b + c) / 3.0f - s.center) > 0.0f)
                ++outward;
        }
        EXPECT_EQ(outward + degenerate, static_cast<int>(t.size() / 3));
    }
}

}  // namespace
}  // namespace tf::engine
