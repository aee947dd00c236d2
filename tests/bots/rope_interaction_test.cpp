/*
 * Checks how a bot's lookup picks the closest pick-up and the closest set socket out of a
 * scene-wide registry. The tests start their own engine and load a JSON scene before looking
 * objects up by name, so nothing carries over between them. The pick-up query works from team and
 * position alone, while the socket query also takes the seeker's nav agent, because reach depends
 * on the path. The last test replays one random sequence from the same seed to predict the answers
 * of the query.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bot_support.h"
#include "bots/rope_interaction.h"
#include "carrying/set_rope_trigger.h"
#include "match/team.h"
#include "platform/nav/nav_mesh_agent.h"
#include "ropes/rope_pick_up_trigger.h"

namespace tf {
namespace {

using test::Find;

// The initialisers look the components up when a Seeker is built, so the scene has to be loaded
// first.
struct Seeker {
    RopeInteractionHandler* handler = Find<RopeInteractionHandler>("Seeker");
    engine::NavMeshAgent* agent = Find<engine::NavMeshAgent>("Seeker");
};

TEST(RopeInteractionHolder, ListsEverySocketOnceInSceneOrder) {
    test::TestEngine e;
    test::LoadBotScene(e, "bots_search.json");
    auto* holder = FindObjectOfType<RopeInteractionHolder>();
    ASSERT_NE(holder, nullptr);
    std::vector<std::string> pickUps, sets;
    for (const auto& p : holder->PickUp()) pickUps.push_back(p->GetObject().Name());
    for (const auto& s : holder->SetRopes()) sets.push_back(s->GetObject().Name());
    // Order is asserted as well as content, because the closest-socket queries settle ties by it.
    EXPECT_EQ(pickUps, (std::vector<std::string>{"Pick Red A", "Pick Blue", "Pick Red Empty", "Pick Red B"}));
    EXPECT_EQ(sets, (std::vector<std::string>{"Set Red", "Set Neutral", "Set Blue"}));
}

TEST(RopeInteractionHandler, ClosestPickUpIsOfTheTeamWithARopeToGiveAndTiesGoToTheLater) {
    test::TestEngine e;
    test::LoadBotScene(e, "bots_search.json");
    Seeker s;
    struct Case {
        const char* name;
        TeamId team;
        Vector3 from;
        const char* expected;  // null: none
    } cases[] = {
        // Blue's at 1 and the empty Red one at 2 are closer; the two at 5 tie and the later wins.
        {"red at the origin", TeamId::Second, {0, 0, 0}, "Pick Red B"},
        {"red nearer the first", TeamId::Second, {4, 0, 0}, "Pick Red A"},
        {"blue", TeamId::First, {-5, 0, 0}, "Pick Blue"},
        {"a team without sockets", TeamId::Third, {0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RopePickUpTrigger* found = Find<RopePickUpTrigger>("Pick Blue");  // overwritten either way
        const bool ok = s.handler->TryGetClosestRopePickUp(c.team, c.from, found);
        EXPECT_EQ(ok, c.expected != nullptr);
        // For the team without sockets this expects null although found went in pointing at Pick
        // Blue, so a failed query has to clear its result.
        EXPECT_EQ(found, c.expected ? Find<RopePickUpTrigger>(c.expected) : nullptr);
    }
}

TEST(RopeInteractionHandler, ClosestSetSocketIsNeverTheTeamsOwnAndTiesGoToTheLater) {
    test::TestEngine e;
    test::LoadBotScene(e, "bots_search.json");
    e.Frames(1);
    Seeker s;
    struct Case {
        const char* name;
        TeamId team;
        Vector3 from;
        const char* expected;
    } cases[] = {
        // Red's own at 3 is closest; neutral at +10 and Blue's at -10 tie, the later wins.
        {"red", TeamId::Second, {0, 0, 0}, "Set Blue"},
        {"red nearer the neutral", TeamId::Second, {1, 0, 0}, "Set Neutral"},
        // Blue's own is skipped; Red's and the neutral one qualify.
        {"blue", TeamId::First, {-10, 0, 0}, "Set Red"},
    };
    // From x = 1 the sockets at +10 and -10 are 9 and 11 away, which breaks the tie of the first
    // case in favour of the neutral one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRopeTrigger* found = nullptr;
        EXPECT_TRUE(s.handler->TryGetClosestSetRope(*s.agent, c.team, c.from, found));
        EXPECT_EQ(found, Find<SetRopeTrigger>(c.expected));
    }
}

TEST(RopeInteractionHandler, WithoutARegistryBothQueriesFindNothingAndLookAgainLater) {
    test::TestEngine e;
    test::LoadBotScene(e, "bots_search.json");
    Seeker s;
    auto* holder = FindObjectOfType<RopeInteractionHolder>();
    holder->GetObject().SetActive(false);
    RopePickUpTrigger* pick = Find<RopePickUpTrigger>("Pick Blue");
    SetRopeTrigger* set = Find<SetRopeTrigger>("Set Blue");
    EXPECT_FALSE(s.handler->TryGetClosestRopePickUp(TeamId::Second, {0, 0, 0}, pick));
    EXPECT_FALSE(s.handler->TryGetClosestSetRope(*s.agent, TeamId::Second, {0, 0, 0}, set));
    EXPECT_EQ(pick, nullptr);
    EXPECT_EQ(set, nullptr);
    holder->GetObject().SetActive(true);
    // Nothing is reset in between: if the handler remembered the failed lookup, this query would
    // fail too.
    EXPECT_TRUE(s.handler->TryGetClosestRopePickUp(TeamId::Second, {0, 0, 0}, pick));
}

// Each query draws once per set socket, own team's included, in registry order. A path of exactly 30 is
// out of reach unless that socket's draw (0..100) is below 50; the socket off the floor has a path
// without corners, length 0, and is always in reach but far.
TEST(RopeInteractionHandler, APathOfExactly30IsReachedOnlyByTheDrawFiftyTimesInAHundredAndOne) {
    // A hundred times the 101 possible draws, which makes the expected number of reached queries a
    // whole 5000.
    constexpr int kQueries = 10100;
    constexpr std::uint64_t kSeed = 7;
    std::vector<int> draws;
    {
        // The braces end the replica before the engine under test starts from the same seed, so
        // entry n of draws is the n-th draw the handler will see.
        test::TestEngine replica(kSeed);
        for (int i = 0; i < 3 * kQueries; ++i) draws.push_back(Random::Range(0, 101));
    }
    test::TestEngine e(kSeed);
    test::LoadBotScene(e, "bots_reach.json");
    Seeker s;
    auto* at30 = Find<SetRopeTrigger>("Set At 30");
    auto* off = Find<SetRopeTrigger>("Set Off The Floor");
    // Equality is exact on purpose: a path slightly shorter or longer would miss the limit this
    // test is about.
    ASSERT_EQ(s.agent->CalculatePath(at30->GetTransform().Position()).Length(), 30.0f);
    EXPECT_TRUE(s.agent->CalculatePath(off->GetTransform().Position()).corners.empty());

    int reached = 0, mismatches = 0;
    for (int q = 0; q < kQueries; ++q) {
        SetRopeTrigger* found = nullptr;
        ASSERT_TRUE(s.handler->TryGetClosestSetRope(*s.agent, TeamId::Second, {0, 0, 0}, found));
        // Query q uses draws 3q to 3q + 2, and the middle one belongs to Set At 30. For q = 2 that
        // is draws[7].
        const bool waived = draws[3 * q + 1] < 50;
        mismatches += (found == at30) != waived;
        reached += found == at30;
        if (found != at30) {
            EXPECT_EQ(found, off);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Fifty of 101 values lie below 50, about 0.495; the tolerance of 0.02 allows 202 queries
    // either way.
    EXPECT_NEAR(static_cast<double>(reached) / kQueries, 50.0 / 101.0, 0.02);
}

}  // namespace
}  // namespace tf
