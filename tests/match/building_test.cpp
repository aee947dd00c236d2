/*
 * Exercises a building through its two rope lists, ropes taken out of it and ropes plugged into
 * it, and through the capturing system that holds its points and team. Tests load a small scene,
 * add ropes with Carry, then either let time pass or change the energy directly, and read back
 * points, lists and announced events. List entries outlive their ropes: an entry whose rope has
 * vanished tests false but still counts and still holds back production. Events is called after
 * the setup steps, so the log holds just what the tested action announced.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "match/match_engine.h"

namespace tf {
namespace {

using test::MakeRope;
using test::MatchEngine;
using test::Named;
using testing::ElementsAre;

// Two teams, a neutral one, and buildings A (Red, `points`), B (Green, 30), N (neutral, 10).
std::string Scene(int points, bool canGiveRopes = true) {
    // Doubled braces are fmt's escape for literal JSON braces; the two single pairs take the
    // arguments. fmt prints a bool as true or false, which is valid JSON as it stands.
    return fmt::format(R"({{"objects": [
  {{"id": "red", "name": "Red", "components": [{{"type": "Team", "_color": [255, 0, 0, 255], "_teamId": "Second"}}]}},
  {{"id": "green", "name": "Green", "components": [{{"type": "Team", "_color": [0, 255, 0, 255], "_teamId": "Third"}}]}},
  {{"id": "grey", "name": "Grey", "components": [{{"type": "Team", "_teamId": "Netural"}}]}},
  {{"id": "a", "name": "A", "components": [
    {{"type": "Building", "_initialPoints": {}, "_initialTeam": "@red/Team", "_canGiveRopes": {}}}]}},
  {{"id": "b", "name": "B", "components": [{{"type": "Building", "_initialPoints": 30, "_initialTeam": "@green/Team"}}]}},
  {{"id": "n", "name": "N", "components": [{{"type": "Building", "_initialPoints": 10, "_initialTeam": "@grey/Team"}}]}}
]}})",
                       points, canGiveRopes);
}

class BuildingTest : public ::testing::Test {
protected:
    // Must run before a test uses the pointers below, which stay null until then. The 20 points
    // matter because a team with few points that loses a building takes over its capturer's
    // identity, which would blur checks on team ids.
    void Load(int points, bool canGiveRopes = true) {
        e.Load(Scene(points, canGiveRopes));
        a = Named<Building>("A");
        b = Named<Building>("B");
        n = Named<Building>("N");
        red = Named<Team>("Red");
        green = Named<Team>("Green");
        for (Team* t : {red, green}) t->SetPoint(20);  // far from elimination
    }
    // A rope of `team` taken from `source` and plugged into `target` (either may be null).
    Rope* Carry(Team* team, Building* source, Building* target) {
        // With both buildings given, the rope is listed as taken out before it is plugged in, as
        // in play. Plugging in also gives the first point, so the target's points have changed
        // when this returns.
        Rope* r = MakeRope(team);
        if (source) source->AddPickedRope(r);
        if (target) target->AddSetedRope(r);
        return r;
    }
    // Watching two buildings feeds one shared log, so counts then cover both and do not tell which
    // building spoke.
    void Events(Building* building) {
        subs.push_back(building->PickUpedRopesChanged.Subscribe([this] { log.push_back("Picked"); }));
        subs.push_back(building->SettedRopesChanged.Subscribe([this] { log.push_back("Setted"); }));
        subs.push_back(building->EnergyChecked.Subscribe([this](int max) { log.push_back(fmt::format("Checked {}", max)); }));
    }

    // Members are destroyed in reverse order: the subscriptions go first, while the log their
    // handlers write to and the engine still exist.
    MatchEngine e;
    Building *a = nullptr, *b = nullptr, *n = nullptr;
    Team *red = nullptr, *green = nullptr;
    std::vector<std::string> log;
    std::vector<Connection> subs;
};

TEST_F(BuildingTest, CreationSetsUpTheCapturingSystemAndWarnsOfAMissingSocketGroup) {
    Load(12);
    EXPECT_EQ(a->TotalPoints(), 12);
    EXPECT_EQ(a->InitialPoints(), 12);
    EXPECT_EQ(a->TeamId(), TeamId::Second);
    EXPECT_EQ(a->CapturingSystem().CurrentTeam(), red);
    EXPECT_FALSE(a->IsBuildingNeutral());
    EXPECT_TRUE(n->IsBuildingNeutral());
    EXPECT_TRUE(a->CanGiveRope());
    EXPECT_EQ(a->MaxPickUpedRopes(), 3);
    EXPECT_EQ(a->PickUpedRopesCount(), 0);
    EXPECT_FALSE(a->AreRoesDestroyed());
    // A has a team and enough points and is calm, so it produces; N is calm too but neutral, so it
    // does not.
    EXPECT_TRUE(a->IsProducing());
    EXPECT_FALSE(n->IsProducing());
    EXPECT_TRUE(a->GetTeamRopeCount());
    EXPECT_TRUE(e.Log().Contains("Building \"A\": no _setRopeMainTrigger; at most 3 ropes out"));
}

// Production adds 3 points every 3 seconds up to 60. It needs more than 3 points to start, no rope
// out and no enemy rope listed as plugged in; a friendly rope does not stop it.
TEST_F(BuildingTest, ProductionEveryThreeSecondsOnlyWhileCalm) {
    enum class Setup { None, PickedRope, VanishedPickedRope, DisconnectedEnemySetRope,
                       VanishedEnemySetRope, FriendlySetRope };
    struct Case {
        const char* name;
        int points;
        Setup setup;
        std::vector<int> after;  // points after 2.9 s, 3.1 s, 6.1 s
    };
    // The clamped row goes 55, 58, then 60 instead of 61. Enemy rows start at 29 and the friendly
    // one at 31, since plugging in moves one point at once; the friendly row then climbs by 3 as
    // usual.
    const Case cases[] = {
        {"calm at 4", 4, Setup::None, {4, 7, 10}},
        {"calm at 3", 3, Setup::None, {3, 3, 3}},
        {"clamped at 60", 55, Setup::None, {55, 58, 60}},
        {"a rope out", 30, Setup::PickedRope, {30, 30, 30}},
        {"a rope out that has vanished", 30, Setup::VanishedPickedRope, {30, 30, 30}},
        {"an enemy rope plugged in, disconnected", 30, Setup::DisconnectedEnemySetRope, {29, 29, 29}},
        {"an enemy rope plugged in, vanished", 30, Setup::VanishedEnemySetRope, {29, 29, 29}},
        {"a friendly rope plugged in, disconnected", 30, Setup::FriendlySetRope, {31, 34, 37}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case keeps game time, points and ropes from leaking into the next
        // one.
        MatchEngine fresh;
        fresh.Load(Scene(c.points));
        Building* home = Named<Building>("A");
        Building* other = Named<Building>("B");
        Team* own = Named<Team>("Red");
        Team* enemy = Named<Team>("Green");
        own->SetPoint(20);
        switch (c.setup) {
            case Setup::None: break;
            // The rope is Green's although the building is Red's: a rope taken out halts
            // production whichever team carries it.
            case Setup::PickedRope: Carry(enemy, home, other); break;
            case Setup::VanishedPickedRope: Destroy(&Carry(own, home, nullptr)->GetObject()); break;
            // Disconnecting ends the feed but leaves the entry listed. The points then stand at
            // 29, which shows that the listing alone holds production back.
            case Setup::DisconnectedEnemySetRope: Carry(enemy, nullptr, home)->Disconnect(false); break;
            case Setup::VanishedEnemySetRope: {
                Rope* r = Carry(enemy, nullptr, home);
                r->Disconnect(false);
                // The same check with the rope object gone: the remembered team of the entry must
                // still mark it as an enemy rope.
                Destroy(&r->GetObject());
                break;
            }
            case Setup::FriendlySetRope: Carry(own, nullptr, home)->Disconnect(false); break;
        }
        std::vector<int> seen;
        // Steps, not absolute times: 2.9, then 3.1, then 6.1 seconds in total, just before and
        // just after each production tick.
        for (double s : {2.9, 0.2, 3.0}) {
            fresh.Seconds(s);
            seen.push_back(home->TotalPoints());
        }
        EXPECT_EQ(seen, c.after);
    }
}

TEST_F(BuildingTest, ARopePluggedInIsListedThenConnected) {
    Load(10);
    Events(a);
    Rope* r = MakeRope(green);
    a->AddSetedRope(r);
    EXPECT_TRUE(r->IsConnected());
    EXPECT_EQ(a->TotalPoints(), 9);  // the first point is given inside the call
    ASSERT_EQ(a->SettedRopes().size(), 1u);
    EXPECT_EQ(a->SettedRopes()[0].Get(), r);
    EXPECT_EQ(a->SettedRopes()[0].TeamId(), TeamId::Third);
    EXPECT_THAT(log, ElementsAre("Checked 3", "Setted"));  // the point's energy check, then the list
    // Long enough for the feed's second point but not its third: 10 falls to 9 in the call and to
    // 8 here.
    e.Seconds(0.55);
    EXPECT_EQ(a->TotalPoints(), 8);
}

TEST_F(BuildingTest, EmptyRopesAreIgnoredWithoutEvents) {
    Load(10);
    Events(a);
    a->AddPickedRope(nullptr);
    a->AddSetedRope(nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(a->PickUpedRopesCount(), 0);
    EXPECT_TRUE(a->SettedRopes().empty());
}

TEST_F(BuildingTest, RemovingARopeAnnouncesBothListsEveryTime) {
    Load(10);
    Rope* picked = Carry(red, a, nullptr);
    Rope* stranger = MakeRope(red);
    Events(a);
    // A rope in neither list removes nothing, yet both lists are announced, plugged-in ropes
    // first.
    a->OnRopeRemoved(*stranger);
    EXPECT_THAT(log, ElementsAre("Setted", "Picked"));
    EXPECT_EQ(a->PickUpedRopesCount(), 1);
    log.clear();
    a->OnRopeRemoved(*picked);
    EXPECT_THAT(log, ElementsAre("Setted", "Picked"));
    EXPECT_EQ(a->PickUpedRopesCount(), 0);
}

TEST_F(BuildingTest, ARopeDestroyedInTheFrameStillFindsItsEntry) {
    Load(10);
    Rope* r = Carry(red, a, nullptr);
    Destroy(&r->GetObject());  // memory lives on until the end of the frame
    // The entry already tests false while the list still holds it, so removal has to match the
    // rope's identity and cannot rely on the entry being alive.
    EXPECT_FALSE(a->PickedRopes()[0]);
    a->OnRopeRemoved(*r);
    EXPECT_EQ(a->PickUpedRopesCount(), 0);
}

TEST_F(BuildingTest, ATornRopeLeavesTheListsOfBothBuildings) {
    Load(30);
    // The second load adds to the scene: A and B stay in use below. The rope comes from a template
    // because the test needs its plug to pull on.
    e.Load(R"({"objects": [{"id": "r", "name": "Cable", "template": "Rope", "position": [0, 1, 0]}]})");
    Rope* r = Named<Rope>("Cable");
    ASSERT_NE(r, nullptr);
    r->SetTeamId(red);
    a->AddPickedRope(r);
    b->AddSetedRope(r);
    // A Red rope in Green's building takes its first point at once, 30 to 29.
    ASSERT_EQ(b->TotalPoints(), 29);
    Events(a);
    Events(b);
    // Pulled far away and held there, the cable tears (after the rope's tear delay).
    r->Plug()->GetTransform().SetPosition({0, 1, 80});
    e.Frames(20);
    ASSERT_TRUE(r->IsTorn());
    EXPECT_EQ(a->PickUpedRopesCount(), 0);
    EXPECT_TRUE(b->SettedRopes().empty());
    // Each building removes the rope once and announces both of its lists, so two buildings give
    // two of each event, although each held the rope in one list only.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Setted"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Picked"), 2);
}

// A rope listed twice (taken from the building and plugged back into it) is announced as removed once for
// each listing when it tears, each time from both lists.
TEST_F(BuildingTest, ARopeListedTwiceIsRemovedOnceForEachListingWhenItTears) {
    Load(30);
    e.Load(R"({"objects": [{"id": "r", "name": "Cable", "template": "Rope", "position": [0, 1, 0]}]})");
    Rope* r = Named<Rope>("Cable");
    ASSERT_NE(r, nullptr);
    r->SetTeamId(green);
    a->AddPickedRope(r);
    a->AddSetedRope(r);
    // Plugging the rope back in does not clear its entry as taken out, so both listings stand when
    // it tears.
    ASSERT_EQ(a->PickUpedRopesCount(), 1);
    ASSERT_EQ(a->SettedRopes().size(), 1u);
    Events(a);
    r->Plug()->GetTransform().SetPosition({0, 1, 80});
    e.Frames(20);
    ASSERT_TRUE(r->IsTorn());
    EXPECT_EQ(a->PickUpedRopesCount(), 0);
    EXPECT_TRUE(a->SettedRopes().empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), "Setted"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Picked"), 2);
}

// A disabled building no longer follows its capturing system; enabled again, it does.
TEST_F(BuildingTest, ADisabledBuildingIgnoresItsPointsUntilEnabledAgain) {
    Load(30);
    Events(a);
    a->CapturingSystem().DecreaseEnergy(1);
    EXPECT_THAT(log, ElementsAre("Checked 3"));
    log.clear();
    a->SetEnabled(false);
    a->CapturingSystem().DecreaseEnergy(1);
    EXPECT_TRUE(log.empty());
    a->SetEnabled(true);
    a->CapturingSystem().DecreaseEnergy(1);
    a->SetEnabled(false);
    a->SetEnabled(true);  // once again: one energy check a change, not two
    a->CapturingSystem().DecreaseEnergy(1);
    // One check for each of the two changes made while enabled. A subscription doubled by the
    // second enabling would have logged three.
    EXPECT_THAT(log, ElementsAre("Checked 3", "Checked 3"));
}

TEST_F(BuildingTest, AChangeOfHandsDropsEveryRopeGivenOutButKeepsItListed) {
    Load(1);
    Rope* out1 = Carry(red, a, b);
    Rope* out2 = Carry(red, a, nullptr);
    Rope* gone = Carry(red, a, nullptr);
    // This rope vanishes before the capture, so the drop has to pass over a dead entry between
    // listing and capture without losing count of it.
    Destroy(&gone->GetObject());
    e.Frames(1);
    ASSERT_TRUE(out1->IsConnected());
    a->CapturingSystem().ApplyEnergy(1, *green);  // captured
    EXPECT_EQ(a->TeamId(), TeamId::Third);
    EXPECT_TRUE(a->AreRoesDestroyed());
    EXPECT_FALSE(out1->IsConnected());
    EXPECT_FALSE(out2->IsConnected());
    EXPECT_EQ(a->PickUpedRopesCount(), 3);
    // Neither the dropped Red rope's feed nor production may move B in the next five seconds: the
    // feed has ended, and the enemy entry still listed holds production back.
    const int bPoints = b->TotalPoints();
    e.Seconds(5.0);  // the ropes fall, sink and are removed
    EXPECT_EQ(b->TotalPoints(), bPoints);
    EXPECT_FALSE(a->PickedRopes()[0]);
    EXPECT_FALSE(a->PickedRopes()[1]);
    EXPECT_EQ(a->PickUpedRopesCount(), 3);
    // The entry keeps the team its rope had when listed, even though the building now belongs to
    // Green.
    EXPECT_EQ(a->PickedRopes()[0].TeamId(), TeamId::Second);  // still readable
    EXPECT_FALSE(a->PickedRopes()[0].IsConnected());
}

TEST_F(BuildingTest, AChangeOfHandsWithOnlyVanishedRopesDestroysNothing) {
    Load(1);
    Destroy(&Carry(red, a, nullptr)->GetObject());
    e.Frames(1);
    a->CapturingSystem().ApplyEnergy(1, *green);
    // The flag tells that a live rope was dropped, not merely that the building changed hands with
    // entries listed.
    EXPECT_FALSE(a->AreRoesDestroyed());
}

TEST_F(BuildingTest, TheEnergyCheckDropsOnlyConnectedRopesAboveTheMaximum) {
    Load(20);
    std::vector<Rope*> ropes;
    for (int i = 0; i < 5; ++i) ropes.push_back(Carry(red, a, b));
    ropes[4]->Disconnect(false);
    Events(a);
    // Adding 0 leaves the points alone but still announces them, which is enough to trigger the
    // energy check.
    a->CapturingSystem().IncreseEnergy(0);
    EXPECT_THAT(log, ElementsAre("Checked 3"));
    std::vector<bool> connected;
    for (Rope* r : ropes) connected.push_back(r->IsConnected());
    // The maximum is 3, so entries 0 to 2 stay. Entry 3 is dropped by the check, while entry 4 was
    // disconnected by the test itself beforehand.
    EXPECT_THAT(connected, ElementsAre(true, true, true, false, false));
    EXPECT_EQ(a->PickUpedRopesCount(), 5);
    e.Seconds(5.0);
    EXPECT_FALSE(a->PickedRopes()[3]);  // fell and vanished
    EXPECT_TRUE(a->PickedRopes()[4]);   // was not connected: left alone
}

TEST_F(BuildingTest, ABuildingThatGivesNoRopesNeitherDropsNorAnnounces) {
    Load(20, false);
    std::vector<Rope*> ropes;
    // Four ropes exceed the maximum of 3, so a building that gives ropes would drop the last one
    // at the next energy change.
    for (int i = 0; i < 4; ++i) ropes.push_back(Carry(red, a, b));
    Events(a);
    a->CapturingSystem().IncreseEnergy(1);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(ropes[3]->IsConnected());
}

TEST_F(BuildingTest, ADestroyedBuildingEndsTheFeedsIntoIt) {
    Load(20);
    Rope* r = Carry(green, nullptr, a);
    Destroy(&a->GetObject());
    // The disconnection must happen inside Destroy, before any frame runs.
    EXPECT_FALSE(r->IsConnected());
    e.Seconds(1.0);  // a feed left running would reach the reclaimed capturing system
}

TEST_F(BuildingTest, ABuildingWithoutATeamCountsAsNeutralAndIsReported) {
    e.Load(R"({"objects": [
      {"id": "green", "name": "Green", "components": [{"type": "Team", "_teamId": "Third"}]},
      {"id": "x", "name": "X", "components": [{"type": "Building", "_initialPoints": 2}]}]})");
    Building* x = Named<Building>("X");
    EXPECT_TRUE(e.Log().Contains("Building \"X\": no _initialTeam"));
    EXPECT_TRUE(x->IsBuildingNeutral());
    EXPECT_FALSE(x->IsProducing());
    // Two points against 2 empty the building; the capture then leaves it with 1 point. Having a
    // team at last, it starts to count as producing.
    x->CapturingSystem().ApplyEnergy(2, *Named<Team>("Green"));
    EXPECT_EQ(x->TeamId(), TeamId::Third);
    EXPECT_EQ(x->TotalPoints(), 1);
    EXPECT_TRUE(x->IsProducing());
}

}  // namespace
}  // namespace tf
