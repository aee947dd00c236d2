/*
 * Drives a capturing system without a building around it and checks the points, the holder and the
 * exact order of what it announces. ApplyEnergy is the team-aware path: it reinforces or drains by
 * team id, and an emptied building passes to the rope's team with 1 point. IncreseEnergy and
 * DecreaseEnergy move points only and leave the holder alone. The fixture's log mixes the system's
 * events with the teams' Lost events, so one comparison covers the order across both; tests clear
 * it after Init, which announces too.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "feedback/sound_handler.h"
#include "match/match_engine.h"
#include "platform/audio/source.h"

namespace tf {
namespace {

using test::MatchEngine;
using test::Named;
using testing::ElementsAre;

// Green and Green2 share the id Third but differ in colour, so tests can tell a comparison by id
// from one by object: Green2 reinforces Green, yet a capture by Green2 names Green2.
constexpr std::string_view kTeams = R"({"objects": [
  {"id": "red", "name": "Red", "components": [{"type": "Team", "_color": [255, 0, 0, 255], "_teamId": "Second"}]},
  {"id": "green", "name": "Green", "components": [{"type": "Team", "_color": [0, 255, 0, 255], "_teamId": "Third"}]},
  {"id": "green2", "name": "Green2", "components": [{"type": "Team", "_color": [0, 128, 0, 255], "_teamId": "Third"}]},
  {"id": "blue", "name": "Blue", "components": [{"type": "Team", "_color": [0, 0, 255, 255], "_teamId": "First"}]},
  {"id": "grey", "name": "Grey", "components": [{"type": "Team", "_color": [51, 51, 51, 255], "_teamId": "Netural"}]},
  {"id": "sound", "name": "Sound", "components": [
    {"type": "SoundHandler", "_capturing": "@sound/AudioSource"},
    {"type": "AudioSource", "_clip": "capture", "_playOnAwake": false}]}
]})";

// Channels run from 0 to 1, so 0.2 prints as 51. Rounding to whole numbers keeps float error out
// of the log comparison.
std::string Describe(const tf::Color& c) { return fmt::format("{:.0f},{:.0f},{:.0f}", c.r * 255, c.g * 255, c.b * 255); }

// Records what a capturing system and the teams announce, in order.
class CapturingTest : public ::testing::Test {
protected:
    CapturingTest() {
        e.Load(kTeams);
        for (const char* name : {"Red", "Green", "Blue", "Grey"}) {
            Team* t = Named<Team>(name);
            // Ten points keep a team from being eliminated when it loses the building, so Lost
            // appears only where a test lowers them. Green2 is left out: its Lost would not be
            // logged.
            t->SetPoint(10);
            subs.push_back(t->Lost.Subscribe([this, name](Team&) { log.push_back(std::string("Lost ") + name); }));
        }
        subs.push_back(cs.PointsChanged.Subscribe([this](int p) { log.push_back(fmt::format("Points {}", p)); }));
        subs.push_back(cs.PointsAdded.Subscribe([this](tf::Color c) { log.push_back("Added " + Describe(c)); }));
        subs.push_back(cs.TeamChanged.Subscribe([this](Team& t) { log.push_back("Team " + t.GetObject().Name()); }));
    }
    Team* T(const char* name) { return Named<Team>(name); }
    bool JinglePlaying() { return Named<engine::AudioSource>("Sound")->IsPlaying(); }

    // The subscriptions are declared last and so are destroyed first, before the log and the
    // capturing system they refer to.
    MatchEngine e;
    CapturingSystem cs;
    std::vector<std::string> log;
    std::vector<Connection> subs;
};

TEST_F(CapturingTest, InitSetsTeamAndPointsWithoutClampingOrTeamChange) {
    cs.Init(T("Red"), 75);
    EXPECT_EQ(cs.TotalPoints(), 75);
    EXPECT_EQ(cs.CurrentTeam(), T("Red"));
    EXPECT_EQ(cs.MaxPoints(), 60);
    EXPECT_THAT(log, ElementsAre("Points 75", "Added 255,0,0"));
    // Init stores 75 as given, above the maximum of 60; the next energy change, even of 0, clamps
    // it.
    cs.IncreseEnergy(0);
    EXPECT_EQ(cs.TotalPoints(), 60);
}

TEST_F(CapturingTest, OneHitAnnouncesInOrder) {
    struct Case {
        const char* name;
        const char* holder;
        int start;
        const char* rope;
        int energy;
        std::vector<std::string> events;
        const char* holderAfter;
        int pointsAfter;
    };
    // The colour announced is the holder's after the hit, not the rope's: a Green rope that takes
    // Red from 10 to 9 still shows Red. In a capture the points stop at 0 and the surplus is lost:
    // 3 points hit by 5 end at 1 for Green, not 2.
    const Case cases[] = {
        {"enemy hit", "Red", 10, "Green", 1, {"Points 9", "Added 255,0,0"}, "Red", 9},
        {"friendly hit", "Red", 10, "Red", 2, {"Points 12", "Added 255,0,0"}, "Red", 12},
        {"friendly hit at the top", "Red", 60, "Red", 1, {"Points 60", "Added 255,0,0"}, "Red", 60},
        {"another object of the same id reinforces", "Green", 10, "Green2", 1, {"Points 11", "Added 0,255,0"},
         "Green", 11},
        {"capture at 1", "Red", 1, "Green", 1,
         {"Points 0", "Team Green", "Points 1", "Added 0,255,0"}, "Green", 1},
        {"capture with surplus", "Red", 3, "Green", 5,
         {"Points 0", "Team Green", "Points 1", "Added 0,255,0"}, "Green", 1},
        {"empty building and enemy energy", "Red", 0, "Green", 1,
         {"Points 0", "Team Green", "Points 1", "Added 0,255,0"}, "Green", 1},
        {"empty building and friendly energy", "Red", 0, "Red", 1, {"Points 1", "Added 255,0,0"}, "Red", 1},
        {"neutral loses to every rope", "Grey", 2, "Red", 1, {"Points 1", "Added 51,51,51"}, "Grey", 1},
        {"the capturer is the rope's own object", "Red", 1, "Green2", 4,
         {"Points 0", "Team Green2", "Points 1", "Added 0,128,0"}, "Green2", 1},
        // Friendly energy that leaves a scene value below zero still empties the building: its own team
        // takes it again (Red holds 10 points, so it is not eliminated).
        {"scene value below zero", "Red", -5, "Red", 2, {"Points 0", "Team Red", "Points 1", "Added 255,0,0"},
         "Red", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cs.Init(T(c.holder), c.start);
        // The system and teams are shared by all cases, so the holder's points are set again and
        // the events from Init are thrown away before the hit.
        T(c.holder)->SetPoint(10);
        log.clear();
        cs.ApplyEnergy(c.energy, *T(c.rope));
        EXPECT_EQ(log, c.events);
        EXPECT_EQ(cs.CurrentTeam(), T(c.holderAfter));
        EXPECT_EQ(cs.TotalPoints(), c.pointsAfter);
    }
}

TEST_F(CapturingTest, TheLosingTeamHearsOfTheCaptureBeforeTheBuildingChangesHands) {
    cs.Init(T("Red"), 1);
    // Two points are few enough for Red to be eliminated by this loss.
    T("Red")->SetPoint(2);
    // Runs inside ApplyEnergy, between reaching 0 and the change of holder. The "Lost Red" entry
    // expected in the log below shows that the event was raised at all.
    auto sub = T("Red")->Lost.Subscribe([this](Team&) {
        EXPECT_EQ(cs.CurrentTeam(), T("Red"));
        EXPECT_EQ(cs.TotalPoints(), 0);
    });
    log.clear();
    cs.ApplyEnergy(1, *T("Green"));
    EXPECT_THAT(log, ElementsAre("Points 0", "Lost Red", "Team Green", "Points 1", "Added 0,255,0"));
    // The eliminated object now is a copy of Green; the building holds Green itself.
    EXPECT_EQ(T("Red")->TeamId(), TeamId::Third);
    EXPECT_EQ(cs.CurrentTeam(), T("Green"));
}

TEST_F(CapturingTest, ANeutralTeamIsToldOfTheCaptureLikeAnyOther) {
    cs.Init(T("Grey"), 1);
    T("Grey")->SetPoint(0);  // never summed by a registry
    log.clear();
    cs.ApplyEnergy(1, *T("Red"));
    EXPECT_THAT(log, ElementsAre("Points 0", "Lost Grey", "Team Red", "Points 1", "Added 255,0,0"));
    EXPECT_EQ(T("Grey")->TeamId(), TeamId::Second);
}

// The jingle follows what the building shows (tests/presentation/shown_holder_test.cpp): the capturing
// system alone rings nothing.
TEST_F(CapturingTest, TheCapturingSystemAloneRingsNoJingle) {
    // Without a sound handler in the scene the silence checked below would prove nothing.
    ASSERT_NE(SoundHandler::Instance(), nullptr);
    cs.Init(T("Green"), 1);
    cs.ApplyEnergy(1, *T("Blue"));
    EXPECT_EQ(cs.CurrentTeam(), T("Blue"));
    EXPECT_FALSE(JinglePlaying());
}

TEST_F(CapturingTest, ProductionAndDrainAreClampedAndNeverCapture) {
    struct Case {
        int start;
        bool increase;
        int value;
        int after;
    };
    // A negative value works the other way: 10 minus -70 would be 80 and is clamped to 60. The
    // last two rows would overflow an int, so the sum must not wrap before it is clamped. The
    // lowest int is spelled as a subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {{58, true, 5, 60}, {3, false, 5, 0}, {10, true, -20, 0}, {10, false, -70, 60},
                          {59, true, 2147483647, 60}, {2, false, -2147483647 - 1, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << (c.increase ? " + " : " - ") << c.value);
        cs.Init(T("Red"), c.start);
        log.clear();
        c.increase ? cs.IncreseEnergy(c.value) : cs.DecreaseEnergy(c.value);
        EXPECT_EQ(cs.TotalPoints(), c.after);
        EXPECT_EQ(cs.CurrentTeam(), T("Red"));
        // Points are announced alone: no colour, and no team even when the building is drained to
        // 0.
        EXPECT_EQ(log, std::vector<std::string>{fmt::format("Points {}", c.after)});
    }
}

TEST_F(CapturingTest, EnergyWithoutATeamIsIgnored) {
    cs.Init(T("Red"), 5);
    log.clear();
    // A null team is a valid call that changes and announces nothing.
    cs.ApplyEnergy(3, nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(cs.TotalPoints(), 5);
}

}  // namespace
}  // namespace tf
