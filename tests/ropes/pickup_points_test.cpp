#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "match/match_engine.h"
#include "ropes/rope_point.h"
#include "ropes/rope_spawner.h"

namespace tf {
namespace {

using test::Named;

// Three spawners at x = 0, 10, 20, each with a scene rope point "Own<i>", and one distributor that hands
// out the first `points` of the points P0..P3 (standing far off).
std::string PointsScene(int points) {
    std::string objects;
    for (int i = 0; i < 3; ++i)
        objects += fmt::format(
            R"({{"id": "s{0}", "name": "S{0}", "position": [{1}, 0, 0], "components": [
                 {{"type": "RopeSpawner", "_ropeTemplate": "template:Rope", "_ropePoint": "@own{0}"}}]}},
               {{"id": "own{0}", "name": "Own{0}", "position": [0, -50, {0}]}},)",
            i, 10 * i);
    std::string list;
    for (int i = 0; i < 4; ++i) {
        objects += fmt::format(R"({{"id": "p{0}", "name": "P{0}", "position": [{0}, 50, 0]}},)", i);
        if (i < points) list += fmt::format(R"({}"@p{}")", list.empty() ? "" : ", ", i);
    }
    return fmt::format(R"({{"objects": [{}
        {{"id": "d", "name": "Distributor", "components": [{{"type": "RopePointsDistributor", "_points": [{}]}}]}}]}})",
                       objects, list);
}

struct PointsCase {
    int points;
    std::vector<std::string> expected;  // the rope point of S0, S1, S2
};
// Names the case in test names (not the bytes of the struct).
void PrintTo(const PointsCase& c, std::ostream* os) { *os << c.points << " points"; }
class RopePointsTest : public ::testing::TestWithParam<PointsCase> {};

// Points go to the spawners in order; a spawner left without one keeps its scene point. Before the first
// frame every point stands on its spawner.
TEST_P(RopePointsTest, PairsInOrderAndEachPointMovesOntoItsSpawner) {
    test::MatchEngine e;
    e.Load(PointsScene(GetParam().points));
    ASSERT_EQ(FindObjectOfType<RopePointsDistributor>()->Spawners().size(), 3u);
    e.Frames(1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // GCC 12 at -O2 takes "x" + std::string for an overlapping copy (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        RopeSpawner* spawner = Named<RopeSpawner>("S" + std::to_string(i));
#pragma GCC diagnostic pop
        ASSERT_NE(spawner, nullptr);
        ASSERT_NE(spawner->RopePoint(), nullptr);
        EXPECT_EQ(spawner->RopePoint()->GetObject().Name(), GetParam().expected[static_cast<std::size_t>(i)]);
        EXPECT_EQ(spawner->RopePoint()->Position(), spawner->GetTransform().Position());
    }
}

INSTANTIATE_TEST_SUITE_P(Distribution, RopePointsTest,
                         ::testing::Values(PointsCase{4, {"P0", "P1", "P2"}},
                                           PointsCase{3, {"P0", "P1", "P2"}},
                                           PointsCase{2, {"P0", "P1", "Own2"}}),
                         [](const auto& info) { return std::to_string(info.param.points) + "Points"; });

}  // namespace
}  // namespace tf
