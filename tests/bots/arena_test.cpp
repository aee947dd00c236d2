/*
 * Plays the Arena scene for 1200 frames with a given seed and keeps two records: the buildings
 * that changed team, in order, and the positions of the rope carriers. The test compares two such
 * runs made with the same seed and checks that the teams Second, Third and Fourth each took a
 * building.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "bot_support.h"
#include "carrying/rope_handler.h"
#include "match/building.h"
#include "match/team.h"

namespace tf {
namespace {

// What a run of the Arena shows over its first 20 seconds: who took which building when, and where every
// bot stood at each second.
struct ArenaRun {
    std::vector<std::pair<std::string, TeamId>> captures;
    std::vector<Vector3> positions;

    // The engine lives only inside this constructor, so one run is torn down before the next
    // begins. The record therefore holds names, ids and positions, never pointers into the scene.
    explicit ArenaRun(std::uint64_t seed) {
        test::TestEngine e(seed);
        test::LoadSourceScene(e, "assets/scenes/Arena.json");
        std::vector<Building*> buildings = FindObjectsOfType<Building>();
        std::vector<TeamId> owners;
        for (Building* b : buildings) owners.push_back(b->TeamId());
        for (int frame = 1; frame <= 60 * 20; ++frame) {
            e.Frames(1);
            // Owners are compared once per frame: a building that changes team twice within a
            // frame gives one entry, or none if it ends where it began.
            for (std::size_t i = 0; i < buildings.size(); ++i)
                if (buildings[i]->TeamId() != owners[i]) {
                    owners[i] = buildings[i]->TeamId();
                    captures.emplace_back(buildings[i]->GetObject().Name(), owners[i]);
                }
            // Samples fall on frames 60, 120 and so on up to 1200, which makes 20 rounds.
            if (frame % 60 == 0)
                for (RopeHandler* h : FindObjectsOfType<RopeHandler>()) positions.push_back(h->GetTransform().Position());
        }
    }
};

TEST(Arena, EveryComputerTeamCapturesAndTheSameSeedPlaysTheSameMatch) {
    const ArenaRun first(1), second(1);
    std::set<TeamId> capturers;
    for (const auto& [building, team] : first.captures) capturers.insert(team);
    EXPECT_TRUE(capturers.count(TeamId::Second));
    EXPECT_TRUE(capturers.count(TeamId::Third));
    EXPECT_TRUE(capturers.count(TeamId::Fourth));
    // Both comparisons are exact, order included, with no tolerance on the positions.
    EXPECT_EQ(first.captures, second.captures);
    EXPECT_EQ(first.positions, second.positions);
}

}  // namespace
}  // namespace tf
