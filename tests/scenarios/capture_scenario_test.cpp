/*
 * Plays captures on small scenes and checks what buildings and teams announce, and in which order.
 * Ropes are made in code and plugged straight into a building, so no figure has to carry them. A
 * plugged rope gives its first point at once and the next ones half a second apart, and the tests
 * time their checks by that. A team's points are set by hand first, because they decide whether
 * losing a building eliminates it.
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

// Colour channels run from 0 to 1, so they are scaled by 255 and rounded to whole numbers: a
// channel of 220 / 255 prints as "220".
std::string Rgb(const tf::Color& c) { return fmt::format("{:.0f},{:.0f},{:.0f}", c.r * 255, c.g * 255, c.b * 255); }

// Everything a building and its capturing system announce, and the teams' eliminations, in order.
struct Recorder {
    std::vector<std::string> log;
    // The handlers capture this, so a recorder must stay where it is once Watch has been called,
    // neither copied nor moved.
    std::vector<Connection> subs;
    void Watch(Building& b) {
        auto& cs = b.CapturingSystem();
        subs.push_back(cs.PointsChanged.Subscribe([this](int p) { log.push_back(fmt::format("Points {}", p)); }));
        subs.push_back(cs.PointsAdded.Subscribe([this](tf::Color c) { log.push_back("Added " + Rgb(c)); }));
        subs.push_back(cs.TeamChanged.Subscribe([this](Team& t) { log.push_back("Team " + t.GetObject().Name()); }));
        subs.push_back(b.SettedRopesChanged.Subscribe([this] { log.push_back("Setted"); }));
        subs.push_back(b.PickUpedRopesChanged.Subscribe([this] { log.push_back("Picked"); }));
        subs.push_back(b.EnergyChecked.Subscribe([this](int m) { log.push_back(fmt::format("Checked {}", m)); }));
    }
    void Watch(Team& t) {
        subs.push_back(t.Lost.Subscribe([this](Team& lost) { log.push_back("Lost " + lost.GetObject().Name()); }));
    }
};

TEST(CaptureScenario, EnemyEnergyCapturesABuildingWithTheFullEventOrder) {
    MatchEngine e;
    e.LoadFile("capture_by_energy.json");
    Building& a = *Named<Building>("A");
    Team& red = *Named<Team>("Red");
    Team& green = *Named<Team>("Green");
    ASSERT_EQ(a.TotalPoints(), 2);
    // Two points is the limit at which losing a building eliminates a team, so the capture below
    // must also announce Red's loss.
    red.SetPoint(2);
    Recorder rec;
    rec.Watch(a);
    rec.Watch(red);

    Rope* rope = MakeRope(&green, "GreenRope");
    a.AddSetedRope(rope);
    // The building subscribed to its points before the recorder did: its energy check comes first.
    EXPECT_THAT(rec.log, ElementsAre("Checked 3", "Points 1", "Added 220,40,40", "Setted"));
    rec.log.clear();

    e.Seconds(0.45);
    EXPECT_TRUE(rec.log.empty());
    e.Seconds(0.1);  // the second point, half a second after the first, empties the building
    // One step does all of this. The point that empties the building is announced first, then
    // Red's loss, then the new team, and only then does Green's own first point start a second
    // round of check, points and colour. Swapping the loss and the team change would break this
    // list.
    EXPECT_THAT(rec.log, ElementsAre("Checked 3", "Points 0", "Lost Red", "Team Green", "Checked 3", "Points 1",
                                     "Added 40,220,40"));
    EXPECT_EQ(a.CapturingSystem().CurrentTeam(), &green);
    EXPECT_EQ(a.TotalPoints(), 1);
    EXPECT_EQ(red.TeamId(), TeamId::Third);  // eliminated at 2 points: a copy of Green from now on

    // The rope keeps feeding what is now its own team's building.
    rec.log.clear();
    e.Seconds(0.5);
    EXPECT_EQ(a.TotalPoints(), 2);
    EXPECT_THAT(rec.log, ElementsAre("Checked 3", "Points 2", "Added 40,220,40"));
}

TEST(CaptureScenario, ANeutralBuildingProducesThreeSecondsAfterItsLastCaptureWithOneRoutine) {
    MatchEngine e;
    e.LoadFile("neutral_production.json");
    Building& n = *Named<Building>("N");
    Team& red = *Named<Team>("Red");
    Team& green = *Named<Team>("Green");
    for (Team* t : {&red, &green}) t->SetPoint(30);
    EXPECT_TRUE(n.IsBuildingNeutral());

    e.Seconds(4.0);  // neutral: nothing produced
    n.CapturingSystem().IncreseEnergy(9);
    e.Seconds(4.0);
    // One point at the start plus the 9 added here: the eight neutral seconds around that call
    // produced nothing.
    EXPECT_EQ(n.TotalPoints(), 10);
    EXPECT_FALSE(n.IsProducing());

    // Three captures a second apart, each by a rope plugged in and then let go by its socket.
    auto captureBy = [&](Team& team) {
        // Takes more than the building holds, so that it is empty whatever production has added.
        // The single point put back next is the one the rope takes on connecting, which makes the
        // capture immediate.
        n.CapturingSystem().DecreaseEnergy(60);
        n.CapturingSystem().IncreseEnergy(1);
        Rope* r = MakeRope(&team);
        n.AddSetedRope(r);
        // Without letting go, the rope would keep feeding its new team's building and blur the
        // production counts below.
        r->Disconnect(false);
        n.OnRopeRemoved(*r);
    };
    captureBy(red);
    EXPECT_EQ(n.TeamId(), TeamId::Second);
    e.Seconds(1.0);
    captureBy(green);
    e.Seconds(1.0);
    captureBy(red);
    EXPECT_EQ(n.TeamId(), TeamId::Second);
    n.CapturingSystem().IncreseEnergy(9);
    ASSERT_EQ(n.TotalPoints(), 10);
    ASSERT_TRUE(n.IsProducing());
    // Taken while production runs, so it includes one production routine. The same count after one
    // more capture shows that the new routine replaced the old one.
    const std::size_t routinesAfter = e->Routines().ActiveCount();

    std::vector<int> seen;
    // The sums are 2.95, 3.05, 6.05 and 9.05 seconds after the last capture. Routines left over
    // from the captures one and two seconds earlier would have produced before 2.95 s, so the
    // first value would not be 10.
    for (double s : {2.95, 0.1, 3.0, 3.0}) {
        e.Seconds(s);
        seen.push_back(n.TotalPoints());
    }
    EXPECT_THAT(seen, ElementsAre(10, 13, 16, 19));  // 3 = the rope maximum, every 3 s, from the last capture
    captureBy(green);
    EXPECT_EQ(e->Routines().ActiveCount(), routinesAfter);
}

TEST(CaptureScenario, EliminationAtTwoPointsButNotAtTwoAndAHalf) {
    MatchEngine e;
    e.LoadFile("elimination.json");
    Team& blue = *Named<Team>("Blue");
    Team& red = *Named<Team>("Red");
    Team& green = *Named<Team>("Green");
    Team& player = *Named<Team>("Player");
    Team& bot = *Named<Team>("RedBot");
    // An unusual total, so that a team that has become a copy of Green can be recognised by its 30
    // points.
    green.SetPoint(30);
    Recorder rec;
    for (Team* t : {&blue, &red, &green}) rec.Watch(*t);
    auto body = [](const Team& t) { return t.StickmanMaterial() ? t.StickmanMaterial()->Name() : "none"; };
    const Color32 greenColor{40, 220, 40, 255};

    // Half a point above the limit: Red loses the building but stays in the match, and its bot
    // keeps its id and body.
    red.SetPoint(2.5f);
    Named<Building>("B")->AddSetedRope(MakeRope(&green));
    EXPECT_EQ(Named<Building>("B")->TeamId(), TeamId::Third);
    EXPECT_TRUE(rec.log.empty());
    EXPECT_EQ(bot.TeamId(), TeamId::Second);
    EXPECT_EQ(body(bot), "RedBody");

    red.SetPoint(2.0f);
    Named<Building>("C")->AddSetedRope(MakeRope(&green));
    EXPECT_THAT(rec.log, ElementsAre("Lost Red"));
    // The bot shares Red's id, so the elimination has to reach it as well as the team that lost
    // the building.
    for (const Team* t : {&red, &bot}) {
        EXPECT_EQ(t->TeamId(), TeamId::Third);
        EXPECT_EQ(t->Color(), greenColor);
        EXPECT_FLOAT_EQ(t->Points(), 30.0f);
    }
    EXPECT_EQ(body(bot), "GreenBody");

    blue.SetPoint(2.0f);
    Named<Building>("A")->AddSetedRope(MakeRope(&green));
    // The log is not cleared between the two, so this also shows that Red was not announced a
    // second time.
    EXPECT_THAT(rec.log, ElementsAre("Lost Red", "Lost Blue"));
    for (const Team* t : {&blue, &player}) {
        EXPECT_EQ(t->TeamId(), TeamId::Third);
        EXPECT_EQ(t->Color(), greenColor);
    }
    // The player takes over Green's id and colour but keeps its own body material, unlike the bot,
    // whose body became Green's.
    EXPECT_EQ(body(player), "PlayerBody");
}

}  // namespace
}  // namespace tf
