/*
 * Checks how a team's points, id, colour and body change when points are added or taken and when
 * another team captures from it. The scene is a short text with teams and figures but no
 * buildings, so the tests call OnBuildingCaptured themselves after setting both sides' points with
 * SetPoint. A loser low enough on points is eliminated: it raises Lost, then its figures and the
 * team itself take on the capturer's data. Since googletest builds a new fixture for each test,
 * the scene is loaded afresh each time and these lasting changes do not leak between tests.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "match/match_engine.h"

namespace tf {
namespace {

using test::MatchEngine;
using test::Named;

// Registered teams Second ("Red") and Third ("Green") with body meshes, and four figures:
//   Bot      its own Team (Second) and a carrier that refers to it
//   Loyal    its own Team (Second) but a carrier that refers to Red itself
//   Bodiless a carrier that refers to Bot's Team, no Team of its own
//   Other    its own Team (Fourth)
constexpr std::string_view kTeams = R"({"objects": [
  {"id": "red", "name": "Red", "components": [
    {"type": "Team", "_color": [200, 0, 0, 255], "_teamId": "Second", "_stickmanMesh": "@red/SkinnedMeshRenderer"},
    {"type": "SkinnedMeshRenderer", "_material": {"name": "RedBody"}}]},
  {"id": "green", "name": "Green", "components": [
    {"type": "Team", "_color": [0, 200, 0, 255], "_teamId": "Third", "_stickmanMesh": "@green/SkinnedMeshRenderer"},
    {"type": "SkinnedMeshRenderer", "_material": {"name": "GreenBody"}}]},
  {"id": "bot", "name": "Bot", "components": [
    {"type": "Team", "_color": [200, 0, 0, 255], "_teamId": "Second", "_stickmanMesh": "@bot/SkinnedMeshRenderer"},
    {"type": "SkinnedMeshRenderer", "_material": {"name": "BotBody"}},
    {"type": "RopeHandler", "_team": "@bot/Team"}]},
  {"id": "loyal", "name": "Loyal", "components": [
    {"type": "Team", "_color": [200, 0, 0, 255], "_teamId": "Second"},
    {"type": "RopeHandler", "_team": "@red/Team"}]},
  {"id": "bodiless", "name": "Bodiless", "components": [{"type": "RopeHandler", "_team": "@bot/Team"}]},
  {"id": "other", "name": "Other", "components": [
    {"type": "Team", "_color": [9, 9, 9, 255], "_teamId": "Fourth"},
    {"type": "RopeHandler", "_team": "@other/Team"}]},
  {"id": "blue", "name": "Blue", "components": [{"type": "Team", "_color": [0, 0, 200, 255], "_teamId": "First"}]},
  {"id": "player", "name": "Player", "components": [
    {"type": "Team", "_color": [0, 0, 200, 255], "_teamId": "First", "_stickmanMesh": "@player/SkinnedMeshRenderer"},
    {"type": "SkinnedMeshRenderer", "_material": {"name": "PlayerBody"}},
    {"type": "RopeHandler", "_team": "@player/Team"}]}
]})";

class TeamTest : public ::testing::Test {
protected:
    MatchEngine e;
    // Members are initialised in the order they are declared, so the scene has to load here, after
    // the engine exists and before the references below look up their objects. The comma
    // expression gives the void call a value to store.
    bool loaded = (e.Load(kTeams), true);
    Team& red = *Named<Team>("Red");
    Team& green = *Named<Team>("Green");
    Team& bot = *Named<Team>("Bot");
};

// Gives the material's name, or "none" for a team without a body, so that expectations can compare
// plain strings without a null check.
std::string BodyOf(const Team& t) { return t.StickmanMaterial() ? t.StickmanMaterial()->Name() : "none"; }

TEST_F(TeamTest, TakePointsNeverGivesMoreThanTheTeamHas) {
    struct Case {
        float start;
        int amount;
        int reported;
        float left;
    };
    // The amount reported is whole and limited by what the team holds, while a fraction stays
    // behind: 3 taken from 2.5 reports 2 and leaves 0.5. A negative amount gives points, still up
    // to the limit: 498 less -4 would be 502 and ends at 500, yet -4 is reported.
    const Case cases[] = {{10.0f, 3, 3, 7.0f}, {10.0f, 12, 10, 0.0f}, {498.0f, -4, -4, 500.0f},
                          {5.0f, 7, 5, 0.0f},  {10.0f, 10, 10, 0.0f}, {2.5f, 3, 2, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " take " << c.amount);
        red.SetPoint(c.start);
        // No case expects 999, so a call that left the output unwritten would fail.
        int points = 999;
        red.TakePoints(c.amount, points);
        EXPECT_EQ(points, c.reported);
        EXPECT_FLOAT_EQ(red.Points(), c.left);
    }
}

TEST_F(TeamTest, AddingPointsClampsToZeroAndFiveHundredButSettingDoesNot) {
    struct Case {
        float start;
        int amount;
        float after;
    };
    const Case cases[] = {{10.0f, -20, 0.0f}, {10.0f, 600, 500.0f}, {10.0f, 5, 15.0f}, {499.0f, 1, 500.0f}};
    // Both methods must clamp alike. SetPoint starts each case anew, so no result carries over to
    // the next.
    for (bool change : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (change ? "ChangePoints " : "AddPoints ") << c.start << " + " << c.amount);
            red.SetPoint(c.start);
            change ? red.ChangePoints(c.amount) : red.AddPoints(c.amount);
            EXPECT_FLOAT_EQ(red.Points(), c.after);
        }
    // SetPoint stores values outside 0 to 500 as they are; a caller that needs the range has to
    // keep to it.
    red.SetPoint(-7);
    EXPECT_FLOAT_EQ(red.Points(), -7.0f);
    red.SetPoint(900);
    EXPECT_FLOAT_EQ(red.Points(), 900.0f);
}

TEST_F(TeamTest, ACaptureEliminatesOnlyATeamAtTwoPointsOrLess) {
    struct Case {
        float points;
        bool eliminated;
    };
    // The limit includes 2 itself, and 2.5 is compared with its fraction: rounding down first
    // would wrongly eliminate that team.
    for (const Case c : {Case{2.0f, true}, Case{2.5f, false}, Case{0.0f, true}, Case{3.0f, false}}) {
        SCOPED_TRACE(c.points);
        // An elimination changes the loser for good, so each case loads its own scene and looks up
        // its teams there.
        MatchEngine fresh;
        fresh.Load(kTeams);
        Team& loser = *Named<Team>("Red");
        Team& capturer = *Named<Team>("Green");
        int lost = 0;
        auto sub = loser.Lost.Subscribe([&](Team&) { ++lost; });
        loser.SetPoint(c.points);
        capturer.SetPoint(40);
        loser.OnBuildingCaptured(capturer, -1);
        EXPECT_EQ(lost, c.eliminated ? 1 : 0);
        EXPECT_EQ(loser.TeamId(), c.eliminated ? TeamId::Third : TeamId::Second);
        // An eliminated team takes over the capturer's 40 points; a surviving one keeps exactly
        // what it had.
        EXPECT_FLOAT_EQ(loser.Points(), c.eliminated ? 40.0f : c.points);
    }
}

TEST_F(TeamTest, EliminationRaisesLostFirstThenMovesFiguresThenTheTeam) {
    red.SetPoint(2);
    green.SetPoint(37);
    std::vector<std::string> seen;
    // The checks run inside the event, the only moment when the old state can be seen. A listener
    // may therefore still read the loser's former id, colour and points.
    auto sub = red.Lost.Subscribe([&](Team& lost) {
        EXPECT_EQ(&lost, &red);
        // Nothing has changed yet.
        EXPECT_EQ(red.TeamId(), TeamId::Second);
        EXPECT_EQ(red.Color(), (Color32{200, 0, 0, 255}));
        EXPECT_FLOAT_EQ(red.Points(), 2.0f);
        EXPECT_EQ(bot.TeamId(), TeamId::Second);
        seen.push_back("Lost");
    });
    red.OnBuildingCaptured(green, -1);
    // Shows that the handler ran, and just once; otherwise its checks could be skipped unnoticed.
    EXPECT_THAT(seen, testing::ElementsAre("Lost"));

    struct Expect {
        const char* object;
        TeamId id;
        Color32 color;
        float points;
        const char* body;
    };
    const Color32 greenColor{0, 200, 0, 255};
    // Bot swaps BotBody for Green's, while Loyal, which has no mesh in the scene, stays at "none".
    // Other has a different id and is left alone.
    const Expect expects[] = {
        {"Red", TeamId::Third, greenColor, 37.0f, "GreenBody"},   // the eliminated team itself (step 3)
        {"Bot", TeamId::Third, greenColor, 37.0f, "GreenBody"},   // its carrier refers to a separate Second
        {"Loyal", TeamId::Third, greenColor, 37.0f, "none"},      // refers to Red itself: its own Team too
        {"Other", TeamId::Fourth, Color32{9, 9, 9, 255}, 0.0f, "none"},
        {"Green", TeamId::Third, greenColor, 37.0f, "GreenBody"},
    };
    for (const Expect& x : expects) {
        SCOPED_TRACE(x.object);
        const Team& t = *Named<Team>(x.object);
        EXPECT_EQ(t.TeamId(), x.id);
        EXPECT_EQ(t.Color(), x.color);
        EXPECT_FLOAT_EQ(t.Points(), x.points);
        EXPECT_EQ(BodyOf(t), x.body);
    }
    // The carrier still points at the Red object; it fights for Green because that object's id
    // changed, not because the reference moved.
    EXPECT_EQ(Named<RopeHandler>("Loyal")->Team(), &red);
    EXPECT_EQ(Named<RopeHandler>("Loyal")->Team()->TeamId(), TeamId::Third);
}

TEST_F(TeamTest, ThePlayersFigureChangesSidesButKeepsItsBody) {
    Team& blue = *Named<Team>("Blue");
    Team& player = *Named<Team>("Player");
    blue.SetPoint(1);
    red.SetPoint(12);
    blue.OnBuildingCaptured(red, -1);
    for (Team* t : {&blue, &player}) {
        EXPECT_EQ(t->TeamId(), TeamId::Second);
        EXPECT_EQ(t->Color(), (Color32{200, 0, 0, 255}));
        EXPECT_FLOAT_EQ(t->Points(), 12.0f);
    }
    // Red does have a body to give, so the kept name shows that a figure of the id First is passed
    // over for the body alone.
    EXPECT_EQ(BodyOf(player), "PlayerBody");
}

TEST_F(TeamTest, ACapturerWithoutABodyLeavesTheBodyAsItWas) {
    Team& other = *Named<Team>("Other");
    // Called directly, without a capture, to test the handover by itself: Other has an id and
    // colour but no mesh.
    bot.ChangeTeamData(other);
    EXPECT_EQ(bot.TeamId(), TeamId::Fourth);
    EXPECT_EQ(BodyOf(bot), "BotBody");
}

TEST_F(TeamTest, SettingsReadFromSceneData) {
    EXPECT_EQ(red.TeamId(), TeamId::Second);
    EXPECT_EQ(red.Color(), (Color32{200, 0, 0, 255}));
    EXPECT_EQ(BodyOf(red), "RedBody");
    EXPECT_FLOAT_EQ(red.Points(), 0.0f);
    red.SetTotalAmount(17);
    EXPECT_EQ(red.TotalAmount(), 17);
    try {
        e.Load(R"({"objects": [{"id": "x", "components": [{"type": "Team", "_teamId": "Neutral"}]}]})");
        // Reached only if the load returns without throwing.
        ADD_FAILURE() << "an unknown team id loaded";
    } catch (const engine::io::LoadError& ex) {
        EXPECT_THAT(ex.what(), testing::HasSubstr("Team._teamId"));
        EXPECT_THAT(ex.what(), testing::HasSubstr("First, Second, Third, Fourth, Netural"));
    }
}

}  // namespace
}  // namespace tf
