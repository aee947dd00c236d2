/*
 * Runs the arena scene a frame at a time with no test input, then checks that the match ended in
 * time and that its leader owns every building or is the last registered team.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/run/types.h"
#include "match/building.h"
#include "match/teams.h"
#include "match/winner_decider.h"
#include "platform/io/loader.h"
#include "support/test_engine.h"

namespace tf {
namespace {

// The level as shipped, played by its bots alone until the match is decided.
TEST(ArenaScenario, AMatchEndsWithinThreeMinutesWithTheLeaderHoldingAllOrAlone) {
    test::TestEngine e(1);
    app::RegisterAllTypes();
    e.LoadScene([] {
        io::LoadSceneFile(test::SourceDir() + "/assets/scenes/Arena.json", test::SourceDir() + "/assets");
    });
    ASSERT_FALSE(e.Log().Contains("error"));
    auto* decider = FindObjectOfType<WinnerDecider>();
    auto* teams = FindObjectOfType<Teams>();
    ASSERT_TRUE(decider && teams);

    while (!decider->HasEnded() && e->Now() < 180.0) e.Frames(1);
    ASSERT_TRUE(decider->HasEnded()) << "no end within 180 s";
    // The loop tests the clock before each frame, so its last frame can pass the limit: an end at
    // 180.01 s leaves the loop normally and fails only here.
    EXPECT_LT(decider->EndTime(), 180.0);

    const TeamId leader = decider->LeadingTeamId();
    EXPECT_NE(leader, TeamId::Netural);
    // Starts true, and one building of another team turns it false for good.
    bool holdsAll = true;
    for (Building* b : FindObjectsOfType<Building>()) holdsAll = holdsAll && b->TeamId() == leader;
    const bool lastLeft = teams->RegisteredTeams().size() == 1;
    EXPECT_TRUE(holdsAll || lastLeft) << "ended at " << decider->EndTime() << " s with "
                                      << teams->RegisteredTeams().size() << " teams left";
}

}  // namespace
}  // namespace tf
