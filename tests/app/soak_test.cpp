/*
 * Loads the Sandbox scene into a test engine and checks two ways of examining a match: a list of
 * broken rules and a hash of its state. A healthy match must give an empty list, and one damaged
 * on purpose a finding for each damage. Equal seeds and steps must give equal hashes, while
 * passing time or a small move must change them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/soak.h"
#include "app/types.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/io/loader.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
using ::testing::HasSubstr;

// Types are registered before the file is read. This runs more than once per process, so
// registering again must do no harm.
void LoadSandbox(test::TestEngine& e) {
    RegisterAllTypes();
    e.LoadScene([] {
        engine::io::LoadSceneFile(test::SourceDir() + "/assets/scenes/Sandbox.json", test::SourceDir() + "/assets");
    });
}

Building* FindBuilding(bool neutral) {
    for (Building* b : FindObjectsOfType<Building>())
        if (b->IsBuildingNeutral() == neutral) return b;
    return nullptr;
}

TEST(MatchInvariants, HoldInTheSandboxAndCatchWhatBreaksThem) {
    test::TestEngine e;
    LoadSandbox(e);
    e.Seconds(10.0);
    EXPECT_TRUE(CheckMatchInvariants(*e).empty());

    Building* neutral = FindBuilding(true);
    Building* held = FindBuilding(false);
    ASSERT_TRUE(neutral && held);
    Team* team = held->CapturingSystem().CurrentTeam();
    ASSERT_TRUE(team);
    // Set-up bypasses every check: points past the maximum, and a team without production.
    held->CapturingSystem().Init(team, 99);
    // The neutral building now has a team without producing; the 99 points above are the other of
    // the two findings.
    neutral->CapturingSystem().Init(team, 10);
    const auto broken = CheckMatchInvariants(*e);
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_THAT(broken[0] + broken[1], HasSubstr("has 99 points, outside 0..60"));
    EXPECT_THAT(broken[0] + broken[1], HasSubstr("has a team but is not producing"));
    EXPECT_THAT(broken[0], HasSubstr("frame "));
}

TEST(MatchStateHash, SameMatchSameHashAndAMovedObjectChangesIt) {
    auto hashesOf = [](std::uint64_t seed, bool nudge) {
        test::TestEngine e(seed);
        LoadSandbox(e);
        std::vector<std::uint64_t> hashes;
        for (int i = 0; i < 3; ++i) {
            e.Seconds(1.0);
            hashes.push_back(MatchStateHash(*e));
        }
        // The first three hashes are taken at 1, 2 and 3 s, before the move, so a nudged run may
        // differ in the fourth alone.
        if (nudge) {
            Transform& t = FindBuilding(true)->GetTransform();
            t.SetLocalPositionAndRotation(t.LocalPosition() + Vector3(0.0f, 1e-3f, 0.0f), t.LocalRotation());
        }
        hashes.push_back(MatchStateHash(*e));
        return hashes;
    };
    const auto a = hashesOf(1, false);
    EXPECT_EQ(hashesOf(1, false), a);
    const auto moved = hashesOf(1, true);
    EXPECT_EQ(std::vector(moved.begin(), moved.end() - 1), std::vector(a.begin(), a.end() - 1));
    EXPECT_NE(moved.back(), a.back());
    EXPECT_NE(a[0], a[1]);  // time alone moves it
}

}  // namespace
}  // namespace tf::app
