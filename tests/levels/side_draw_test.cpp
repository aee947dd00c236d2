/*
 * Loads one scene under many seeds and checks that sides A, B and C are dealt over three fixed
 * corners, each corner used once per draw. Drawn copies root transforms and log texts right after
 * loading, so the tests compare plain values. CornerOf turns a post's position back into a corner
 * name, which then indexes the expected figure position and facing.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run/types.h"
#include "platform/io/loader.h"
#include "platform/game_api.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// Where tests/scenes/side_draw.json puts each side's post and figure under one seed.
struct Drawn {
    std::map<std::string, Vector3> at;
    std::map<std::string, Vector3> forward;
    std::vector<std::string> log;

    // No frame is stepped here, so the draw must be finished when loading returns. The engine ends
    // with this constructor, which is why everything is copied out.
    explicit Drawn(std::uint64_t seed) {
        app::RegisterAllTypes();
        TestEngine e(seed);
        e.LoadScene([] { io::LoadSceneFile(SourceDir() + "/tests/scenes/side_draw.json", SourceDir() + "/assets"); });
        for (const auto& root : engine::SceneManager::ActiveScene().Roots()) {
            const Transform& t = root->GetTransform();
            at[root->Name()] = t.Position();
            forward[root->Name()] = t.Forward();
        }
        log = e.Log().Texts();
    }
};

// Corners lie 10 from the centre, 120 degrees apart: 8.66 is 10 times sin 60 and 5 is 10 times cos
// 60. Figures stand at 8 on the same rays, hence 6.93 and 4.
const std::map<std::string, Vector3> kCorners{{"A", {0, 0, 10}}, {"B", {-8.66f, 0, -5}}, {"C", {8.66f, 0, -5}}};
const std::map<std::string, Vector3> kFigures{{"A", {0, 0, 8}}, {"B", {-6.93f, 0, -4}}, {"C", {6.93f, 0, -4}}};

// Each corner's post faces the centre.
const std::map<std::string, Vector3> kFacing{
    {"A", {0, 0, 1}}, {"B", {-0.8660254f, 0, -0.5f}}, {"C", {0.8660254f, 0, -0.5f}}};

std::string CornerOf(const Vector3& p) {
    for (const auto& [name, at] : kCorners)
        if (glm::distance(p, at) < 1e-4f) return name;
    // No expected-value map has this key, so the caller's .at(corner) throws and a misplaced post
    // fails the test.
    return "nowhere";
}

TEST(SideDraw, EachSideMovesWholeToACornerAndEveryCornerIsTakenOnce) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const Drawn d(seed);
        std::set<std::string> taken;
        for (const std::string side : {"A", "B", "C"}) {
            const std::string corner = CornerOf(d.at.at(side));
            taken.insert(corner);
            // The figure goes with its post, and the post takes the corner's facing too.
            EXPECT_LT(glm::distance(d.at.at(side + "1"), kFigures.at(corner)), 1e-4f) << side;
            EXPECT_LT(glm::distance(d.forward.at(side), kFacing.at(corner)), 1e-4f) << side;
        }
        EXPECT_EQ(taken, (std::set<std::string>{"A", "B", "C"}));
    }
}

TEST(SideDraw, TheSameSeedDrawsTheSameAndSeedsSpreadTheCornersEvenly) {
    EXPECT_EQ(Drawn(7).at, Drawn(7).at);
    std::map<std::string, int> atTop;  // which side got corner A
    for (std::uint64_t seed = 1; seed <= 90; ++seed) {
        const Drawn d(seed);
        for (const std::string side : {"A", "B", "C"})
            if (CornerOf(d.at.at(side)) == "A") ++atTop[side];
    }
    for (const std::string side : {"A", "B", "C"}) {
        // An even draw gives each side corner A about 30 times in 90; the bounds allow 12 either
        // way. A side that never got it reads as 0.
        EXPECT_GE(atTop[side], 18) << side << " had the first corner " << atTop[side] << " of 90 times";
        EXPECT_LE(atTop[side], 42) << side;
    }
}

TEST(SideDraw, AListOfNoWholeSidesIsReportedAndMovesNothing) {
    const Drawn d(3);
    EXPECT_THAT(d.log, testing::Contains(testing::HasSubstr(
                           "SideDraw \"Bad Draw\": _sides holds 5 objects, not whole sides of _objectsPerSide 2")));
    EXPECT_EQ(d.at.at("X"), Vector3(1, 0, 0));
    EXPECT_EQ(d.at.at("Y"), Vector3(2, 0, 0));
    EXPECT_EQ(d.at.at("Z"), Vector3(3, 0, 0));
}

}  // namespace
}  // namespace tf::test
