#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "carrying/set_rope_trigger.h"
#include "match/match_engine.h"
#include "match/stalemate.h"
#include "match/teams.h"
#include "match/winner_decider.h"
#include "platform/ui/widgets.h"

namespace tf {
namespace {

using test::MakeRope;
using test::MatchEngine;
using test::Named;

std::string SceneText(bool homeGives, bool farGives) {
    std::ifstream in(test::SourceDir() + "/tests/scenes/stalemate.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Opens the pick-up of the building with this id: the first shut one after the id.
    auto open = [&s](const std::string& id) {
        const std::string shut = "\"_canGiveRopes\": false";
        const auto at = s.find(shut, s.find("\"id\": \"" + id + "\""));
        ASSERT_NE(at, std::string::npos) << id;
        s.replace(at, shut.size(), "\"_canGiveRopes\": true");
    };
    if (homeGives) open("home");
    if (farGives) open("far");
    return s;
}

SceneObject* InInterface(std::string_view path) {
    for (const auto& o : engine::Engine::Require().ActiveScene().Roots())
        if (o->Name() == "Interface")
            if (Transform* t = o->GetTransform().Find(path)) return &t->GetObject();
    return nullptr;
}

// Nothing can change who holds a building: the match ends a second after that is first seen, and goes
// to the leader of the points the buildings will settle at, since production still raises calm ones (4
// points or more, no rope out) to 60 and nothing else moves points. Ties go to the first listed team, the
// player's. While a figure could still take a rope, it goes on.
TEST(Stalemate, AStuckMatchEndsWithTheLeaderOfTheSettledPoints) {
    struct Case {
        const char* name;
        int home, far, hut;
        bool homeGives, farGives;
        int winner;  // 1 the player's side, 0 Red, -1 no end
    };
    const Case cases[] = {
        {"the player's side leads", 30, 3, 2, false, false, 1},
        {"Red leads", 3, 20, 2, false, false, 0},
        // Blue 40 to 33 now; settled Blue 60 to Red 63.
        {"production turns the lead", 40, 30, 3, false, false, 0},
        {"a settled tie goes to the player's side", 30, 30, 0, false, false, 1},
        {"the player could take a rope at Home", 3, 20, 2, true, false, -1},
        {"Red's figure could take a rope at Far", 30, 3, 2, false, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchEngine e;
        std::string text;
        ASSERT_NO_FATAL_FAILURE(text = SceneText(c.homeGives, c.farGives));
        e.Load(text);
        Team* blue = Named<Team>("Blue");
        Team* red = Named<Team>("Red");
        Named<Building>("Home")->CapturingSystem().Init(blue, c.home);
        Named<Building>("Far")->CapturingSystem().Init(red, c.far);
        Named<Building>("Hut")->CapturingSystem().Init(red, c.hut);
        auto* decider = FindObjectOfType<WinnerDecider>();
        ASSERT_NE(decider, nullptr);

        while (!decider->HasEnded() && e->Now() < 10.0) e.Frames(1);
        if (c.winner < 0) {
            EXPECT_FALSE(decider->HasEnded()) << "ended at " << decider->EndTime() << " s";
            continue;
        }
        ASSERT_TRUE(decider->HasEnded());
        EXPECT_GE(decider->EndTime(), Teams::kStalemateGrace);
        EXPECT_LT(decider->EndTime(), Teams::kStalemateGrace + 2 * Teams::kStalemateCheckPeriod);
        EXPECT_EQ(decider->LeadingTeamId(), c.winner ? TeamId::First : TeamId::Second);
        EXPECT_TRUE(e.Log().Contains("stalemate"));

        // The end screen that the player sees, with nothing of the play screen over it but the sound
        // switch, and its button that plays again or goes on.
        e.Seconds(WinnerDecider::kLoseScreenDelay + 0.1);
        SceneObject* screen = InInterface(c.winner ? "WinScreen" : "LoseScreen");
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->ActiveInHierarchy());
        const char* button = c.winner ? "WinScreen/NextButton/Text" : "LoseScreen/RestartButton/Text";
        EXPECT_EQ(InInterface(button)->GetComponent<engine::TextLabel>()->Text(), c.winner ? "NEXT" : "RETRY");
        EXPECT_FALSE(InInterface("Caption")->ActiveInHierarchy());
        EXPECT_FALSE(InInterface("PlayRestartButton")->ActiveInHierarchy());
        EXPECT_TRUE(InInterface("SoundButton")->ActiveInHierarchy());
    }
}

// What keeps a match alive, rope by rope, in the scene where nothing else can happen (no building can
// hand out a rope): a rope that drains another side's building faster than its own ropes feed it, or
// while it is near 0; any rope of the player's side plugged in (the player may pull it out); a carried
// rope, by a bot only while a socket it would plug into is free. A rope that feeds its own side's
// building (for a side whose figures cannot pull ropes out), a disconnected one and one on its way out do
// not.
TEST(Stalemate, WhichRopesCanStillChangeAHolder) {
    enum class Then { Stay, Disconnect, Vanish };
    struct Plug {
        const char* team;
        const char* into;  // a building; "Player" or "RedBot": into that figure's hand
    };
    struct Case {
        const char* name;
        std::vector<Plug> ropes;
        Then then;  // for the first rope
        bool alive;
        int farPoints = 20;
        bool homeSocketsLive = true;
    };
    const Case cases[] = {
        {"Red's rope feeding Blue's Home", {{"Red", "Home"}}, Then::Stay, true},
        {"the same rope pulled out of the socket", {{"Red", "Home"}}, Then::Disconnect, false},
        {"the same rope on its way out", {{"Red", "Home"}}, Then::Vanish, false},
        {"Blue's rope in Blue's own Home", {{"Blue", "Home"}}, Then::Stay, true},
        {"Red's rope in Red's own Far", {{"Red", "Far"}}, Then::Stay, false},
        {"Blue's rope in Red's Far", {{"Blue", "Far"}}, Then::Stay, true},
        {"Green's rope alone drains Red's Far", {{"Green", "Far"}}, Then::Stay, true},
        {"Green's drain held by Red's own feed", {{"Green", "Far"}, {"Red", "Far"}}, Then::Stay, false},
        {"the same, with Far near 0", {{"Green", "Far"}, {"Red", "Far"}}, Then::Stay, true, 2},
        {"two Green drains against one Red feed", {{"Green", "Far"}, {"Green", "Far"}, {"Red", "Far"}},
         Then::Stay, true},
        {"a rope in the player's hand", {{"Blue", "Player"}}, Then::Stay, true},
        {"a rope in the player's hand on its way out", {{"Blue", "Player"}}, Then::Vanish, false},
        {"a rope in the player's hand, no socket live", {{"Blue", "Player"}}, Then::Stay, true, 20, false},
        {"a rope in Red's bot's hand, Home's sockets free", {{"Red", "RedBot"}}, Then::Stay, true},
        {"a rope in Red's bot's hand, no socket of Blue's live", {{"Red", "RedBot"}}, Then::Stay, false, 20,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchEngine e;
        e.LoadFile("stalemate.json");
        e.Frames(1);
        const auto* teams = FindObjectOfType<Teams>();
        ASSERT_NE(teams, nullptr);
        std::vector<Ref<Building>> buildings;
        for (Building* b : FindObjectsOfType<Building>()) buildings.emplace_back(b);
        EXPECT_FALSE(HoldersCanChange(buildings)) << "the scene itself is not stuck";
        Named<Building>("Far")->CapturingSystem().Init(Named<Team>("Red"), c.farPoints);
        if (!c.homeSocketsLive)
            for (SetRopeTrigger* socket : FindObjectsOfType<SetRopeTrigger>())
                if (socket->Building() == Named<Building>("Home")) socket->GetObject().SetActive(false);

        Rope* first = nullptr;
        for (const Plug& p : c.ropes) {
            Rope* rope = MakeRope(Named<Team>(p.team));
            if (!first) first = rope;
            if (std::string_view(p.into) == "Player" || std::string_view(p.into) == "RedBot") {
                Named<RopeHandler>(p.into)->TakeRope(rope);
                ASSERT_TRUE(Named<RopeHandler>(p.into)->HasRope());
            } else {
                Named<Building>(p.into)->AddSetedRope(rope);
            }
        }
        if (c.then == Then::Disconnect) first->Disconnect(false);
        if (c.then == Then::Vanish) first->Disconnect(true);
        EXPECT_EQ(HoldersCanChange(buildings), c.alive);
    }
}

}  // namespace
}  // namespace tf
