#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bots/bot.h"
#include "feedback/sound_handler.h"
#include "match/match_engine.h"
#include "match/teams.h"
#include "match/winner_decider.h"
#include "platform/audio/source.h"
#include "platform/render/camera.h"
#include "platform/render/particle_effect.h"
#include "player/player.h"
#include "player/player_animator.h"
#include "player/player_mover.h"
#include "presentation/multi_color_slider.h"

namespace tf {
namespace {

using test::MatchEngine;
using test::Named;
using ::testing::ElementsAre;

constexpr double kFrame = 1.0 / 60.0;

SceneObject* Find(std::string_view root, std::string_view path) {
    for (const auto& o : engine::Engine::Require().ActiveScene().Roots())
        if (o->Name() == root) {
            Transform* t = path.empty() ? &o->GetTransform() : o->GetTransform().Find(path);
            return t ? &t->GetObject() : nullptr;
        }
    return nullptr;
}

// The first game time, counted from `start`, at which each watched condition held after a frame.
class Journal {
public:
    explicit Journal(MatchEngine& e) : _e(e), _start(e->Now()) {}
    void Watch(std::string name, std::function<bool()> condition) {
        _watches.push_back({std::move(name), std::move(condition), std::nullopt});
    }
    void Run(double seconds) {
        const double until = _start + seconds;
        while (_e->Now() < until - 1e-9) {
            _e.Frames(1);
            for (auto& w : _watches)
                if (!w.at && w.condition()) w.at = _e->Now() - _start;
        }
    }
    // Seconds after the start; -1 when it never held.
    double At(std::string_view name) const {
        for (const auto& w : _watches)
            if (w.name == name) return w.at.value_or(-1.0);
        ADD_FAILURE() << "no watch " << name;
        return -1.0;
    }

private:
    struct W {
        std::string name;
        std::function<bool()> condition;
        std::optional<double> at;
    };
    MatchEngine& _e;
    double _start;
    std::vector<W> _watches;
};

// Held within the frame that reaches `seconds` (the frame that passes the mark shows it).
#define EXPECT_AT(journal, name, seconds)                    \
    do {                                                     \
        const double at_ = (journal).At(name);               \
        EXPECT_GE(at_, (seconds)-1e-6) << (name);            \
        EXPECT_LE(at_, (seconds) + kFrame + 1e-6) << (name); \
    } while (false)

class EndOfMatch : public ::testing::Test {
protected:
    MatchEngine e;

    void Load(const std::string& file) {
        e.LoadFile(file);
        decider = FindObjectOfType<WinnerDecider>();
        registry = FindObjectOfType<Teams>();
        player = FindObjectOfType<Player>();
        ASSERT_NE(decider, nullptr);
        ASSERT_NE(registry, nullptr);
        decider->GameEnded.Subscribe([this] { ended.push_back(e->Now()); }).Release();
    }
    Team& T(std::string_view name) { return *Named<Team>(name); }
    Building& B(std::string_view name) { return *Named<Building>(name); }
    std::vector<std::string> Registered() const {
        std::vector<std::string> names;
        for (const auto& t : registry->RegisteredTeams()) names.push_back(t->GetObject().Name());
        return names;
    }
    // Drains `building` to 0 with energy of `team` in one hit.
    void Capture(std::string_view building, std::string_view team) {
        B(building).CapturingSystem().ApplyEnergy(B(building).TotalPoints(), T(team));
    }

    WinnerDecider* decider = nullptr;
    Teams* registry = nullptr;
    Player* player = nullptr;
    std::vector<double> ended;
};

TEST_F(EndOfMatch, BothScreensStartHiddenAndTheRegistryFindsBuildingsListedAfterIt) {
    Load("endmatch_duel.json");
    EXPECT_FALSE(Find("Interface", "WinScreen")->ActiveSelf());
    EXPECT_FALSE(Find("Interface", "LoseScreen")->ActiveSelf());
    e.Frames(1);
    EXPECT_EQ(T("Blue").Points(), 10.0f);
    EXPECT_EQ(T("Red").Points(), 1.0f);
    EXPECT_FALSE(registry->IsGameOver());
    EXPECT_FALSE(decider->HasEnded());
}

TEST_F(EndOfMatch, SavedShownScreensAreHiddenAtCreation) {
    e.Load(R"({"objects": [
      {"id": "win", "name": "Win"}, {"id": "lose", "name": "Lose"},
      {"id": "d", "name": "Decider", "components": [{"type": "WinnerDecider", "_winScreen": "@win", "_loseScreen": "@lose"}]}]})");
    EXPECT_FALSE(Find("Win", "")->ActiveSelf());
    EXPECT_FALSE(Find("Lose", "")->ActiveSelf());
    EXPECT_FALSE(FindObjectOfType<WinnerDecider>()->IsWinned());
}

// A win: the player dances at once with the win jingle and effects; 1 s later the screen, then the bots
// idle and the top view takes over; the lose side of the ending never happens.
TEST_F(EndOfMatch, WinSequenceThroughAnimationEffectsSoundCamerasAndBots) {
    Load("endmatch_duel.json");
    e.Frames(1);
    auto* botRunner = Named<engine::BehaviourTreeRunner>("RedBot");
    auto* botAnimator = Named<engine::Animator>("RedBot");
    ASSERT_TRUE(botRunner->IsOn());
    auto* brain = FindObjectOfType<engine::CameraBrain>();
    auto* top = Named<engine::VirtualCamera>("TopView");
    auto* win = Find("Interface", "WinScreen");
    auto* bar = Find("Interface", "ShareBar");
    auto* stick = Find("Interface", "JoystickCanvas");
    auto* winJingle = Named<engine::AudioSource>("Win");

    Journal j(e);
    j.Watch("win screen", [&] { return win->ActiveInHierarchy(); });
    j.Watch("joystick hidden", [&] { return !stick->ActiveSelf(); });
    j.Watch("bar hidden", [&] { return !bar->ActiveSelf(); });
    j.Watch("bots off", [&] { return !botRunner->IsOn(); });
    j.Watch("top view", [&] { return brain->ActiveVirtualCamera() == top; });
    j.Watch("lose screen", [&] { return Find("Interface", "LoseScreen")->ActiveSelf(); });
    Capture("B", "Blue");  // Red falls to 1 point or less: eliminated, one team left

    EXPECT_TRUE(registry->IsGameOver());
    EXPECT_TRUE(decider->HasEnded());
    EXPECT_TRUE(decider->IsWinned());
    EXPECT_EQ(decider->LeadingTeamId(), TeamId::First);
    EXPECT_EQ(decider->LeadingTeam(), &T("Blue"));
    EXPECT_FALSE(player->Mover()->IsEnabled());
    EXPECT_EQ(player->Animator()->CurrentState(), "Dancing");
    EXPECT_TRUE(Named<engine::ParticleEffect>("WinEffect1")->IsPlaying());
    EXPECT_TRUE(Named<engine::ParticleEffect>("WinEffect2")->IsPlaying());
    EXPECT_TRUE(winJingle->IsPlaying());
    EXPECT_EQ(SoundHandler::Instance()->LevelCounter(), 1);
    EXPECT_FALSE(Named<engine::ParticleEffect>("ShockEffect")->IsPlaying());

    j.Run(0.5);
    EXPECT_TRUE(ended.empty());
    EXPECT_TRUE(botRunner->IsOn()) << "bots stop only with the screen";
    j.Run(5.0);

    ASSERT_EQ(ended.size(), 1u);
    EXPECT_AT(j, "win screen", 1.0);
    EXPECT_AT(j, "bar hidden", 1.0);
    EXPECT_AT(j, "joystick hidden", 1.0);
    EXPECT_AT(j, "bots off", 1.0);
    EXPECT_AT(j, "top view", 1.0);
    EXPECT_EQ(j.At("lose screen"), -1.0);
    EXPECT_EQ(top->Priority(), 10);
    EXPECT_EQ(brain->DefaultBlendTime(), 3.0f);
    EXPECT_EQ(botAnimator->CurrentState(), "Idle");
    EXPECT_EQ(e.Log().Count("reached"), 1u);
    EXPECT_NE(Named<engine::VirtualCamera>("EndCamera")->Priority(), 10)
        << "a win keeps the player's cameras";
    EXPECT_EQ(player->Animator()->CurrentState(), "Dancing") << "the stopped mover asks for no other state";

    // A kick or a jump-down that ends after the match switches the mover on again: it stays still.
    player->Mover()->Enable();
    e.Frames(10);
    EXPECT_TRUE(player->Mover()->IsStopped());
    EXPECT_EQ(player->Animator()->CurrentState(), "Dancing");
}

// A loss: the end camera, the shock for 1.5 s, the smoke from 3 s, the lose jingle over the paused
// background, and the lose screen 3 s later; the bots play on behind it.
TEST_F(EndOfMatch, LossSequenceThroughCameraEffectsSoundAndScreen) {
    Load("endmatch_duel.json");
    B("A").CapturingSystem().DecreaseEnergy(9);  // Blue down to 1 point at the next summing
    e.Frames(1);
    ASSERT_EQ(T("Blue").Points(), 1.0f);
    auto* botRunner = Named<engine::BehaviourTreeRunner>("RedBot");
    auto* brain = FindObjectOfType<engine::CameraBrain>();
    auto* endCamera = Named<engine::VirtualCamera>("EndCamera");
    auto* shock = Named<engine::ParticleEffect>("ShockEffect");
    auto* smoke = Named<engine::ParticleEffect>("SmokeEffect");
    auto* lose = Find("Interface", "LoseScreen");
    auto* stick = Find("Interface", "JoystickCanvas");
    auto* bar = Find("Interface", "ShareBar");
    auto* loseJingle = Named<engine::AudioSource>("Lose");
    auto* background = Named<engine::AudioSource>("Background1");
    ASSERT_TRUE(background->IsPlaying());

    Journal j(e);
    j.Watch("end camera", [&] { return brain->ActiveVirtualCamera() == endCamera; });
    j.Watch("shock stopped", [&] { return !shock->IsPlaying(); });
    j.Watch("smoke", [&] { return smoke->IsPlaying(); });
    j.Watch("lose screen", [&] { return lose->ActiveInHierarchy(); });
    j.Watch("joystick hidden", [&] { return !stick->ActiveSelf(); });
    j.Watch("bar hidden", [&] { return !bar->ActiveSelf(); });
    j.Watch("jingle over", [&] { return !loseJingle->IsPlaying(); });
    j.Watch("background again", [&] { return background->IsPlaying(); });
    j.Watch("win screen", [&] { return Find("Interface", "WinScreen")->ActiveSelf(); });
    Capture("A", "Red");

    EXPECT_TRUE(decider->HasEnded());
    EXPECT_FALSE(decider->IsWinned());
    EXPECT_EQ(decider->LeadingTeamId(), TeamId::Second);
    EXPECT_FALSE(player->Mover()->IsEnabled());
    EXPECT_EQ(player->Animator()->CurrentState(), "Shock");
    EXPECT_EQ(endCamera->Priority(), 10);
    EXPECT_TRUE(shock->IsPlaying());
    EXPECT_FALSE(smoke->IsPlaying());
    EXPECT_TRUE(loseJingle->IsPlaying());
    EXPECT_TRUE(background->IsPaused());
    EXPECT_FALSE(Named<engine::AudioSource>("Win")->IsPlaying());

    const double jingle = loseJingle->Clip()->Length();
    j.Run(std::max(4.0, jingle + 0.5));

    ASSERT_EQ(ended.size(), 1u);
    EXPECT_AT(j, "end camera", 0.0);
    EXPECT_AT(j, "shock stopped", 1.5);
    EXPECT_AT(j, "smoke", 3.0);
    EXPECT_AT(j, "lose screen", 3.0);
    EXPECT_AT(j, "bar hidden", 3.0);
    EXPECT_AT(j, "joystick hidden", 3.0);
    EXPECT_AT(j, "jingle over", jingle);
    EXPECT_AT(j, "background again", jingle);
    EXPECT_EQ(j.At("win screen"), -1.0);
    EXPECT_TRUE(botRunner->IsOn()) << "the bots play on behind the lose screen";
    EXPECT_EQ(e.Log().Count("reached"), 0u);
    EXPECT_EQ(SoundHandler::Instance()->LevelCounter(), 0);
}

// The bar hides itself from inside GameEnded, and the screen is shown only after every handler ran.
TEST_F(EndOfMatch, GameEndedComesBeforeTheScreenIsShown) {
    Load("endmatch_duel.json");
    e.Frames(1);
    std::vector<std::string> seen;
    decider->GameEnded
        .Subscribe([&] {
            seen.push_back(std::string("bar ") +
                           (Find("Interface", "ShareBar")->ActiveSelf() ? "shown" : "hidden"));
            seen.push_back(std::string("screen ") +
                           (Find("Interface", "WinScreen")->ActiveSelf() ? "shown" : "hidden"));
            seen.push_back(std::string("joystick ") +
                           (Find("Interface", "JoystickCanvas")->ActiveSelf() ? "shown" : "hidden"));
        })
        .Release();
    Capture("B", "Blue");
    e.Seconds(1.1);
    EXPECT_THAT(seen, ElementsAre("bar hidden", "screen hidden", "joystick shown"));
}

// The whole road from a plugged-in rope: its first point empties B, Red is out, the player has won.
TEST_F(EndOfMatch, ARopesFeedCanEndTheMatch) {
    Load("endmatch_duel.json");
    e.Frames(1);
    Rope* rope = test::MakeRope(&T("Blue"), "BlueRope");
    rope->SetBuilding(&B("A"));
    B("B").AddSetedRope(rope);
    EXPECT_EQ(B("B").TeamId(), TeamId::First);
    EXPECT_TRUE(registry->IsGameOver());
    EXPECT_TRUE(decider->IsWinned());
    e.Seconds(1.1);
    EXPECT_EQ(ended.size(), 1u);
}

TEST_F(EndOfMatch, TwoTeamsEitherEliminationEndsTheMatchWithTheTeamLeft) {
    struct Case {
        const char* building;
        const char* capturer;
        int drainFirst;  // points taken from A before the hit, so that Blue can fall
        TeamId leader;
        bool won;
    };
    const Case cases[] = {{"B", "Blue", 0, TeamId::First, true}, {"A", "Red", 9, TeamId::Second, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.building);
        MatchEngine fresh;
        fresh.LoadFile("endmatch_duel.json");
        Named<Building>("A")->CapturingSystem().DecreaseEnergy(c.drainFirst);
        fresh.Frames(1);
        Building& b = *Named<Building>(c.building);
        b.CapturingSystem().ApplyEnergy(b.TotalPoints(), *Named<Team>(c.capturer));
        auto* d = FindObjectOfType<WinnerDecider>();
        EXPECT_TRUE(d->HasEnded());
        EXPECT_EQ(d->LeadingTeamId(), c.leader);
        EXPECT_EQ(d->IsWinned(), c.won);
        EXPECT_EQ(FindObjectOfType<Teams>()->RegisteredTeams().size(), 1u);
    }
}

TEST_F(EndOfMatch, FourTeamsGoOnAfterAComputerTeamLosesAndEndAtOnceWhenThePlayersTeamLoses) {
    Load("endmatch_four_teams.json");
    e.Frames(1);
    Capture("G", "Red");  // Green (Third) eliminated by Red
    EXPECT_FALSE(registry->IsGameOver());
    EXPECT_THAT(Registered(), ElementsAre("Blue", "Red", "Yellow"));
    EXPECT_EQ(T("Green").TeamId(), TeamId::Second) << "the eliminated team took its capturer's identity";
    e.Frames(1);
    EXPECT_EQ(T("Red").Points(), 22.0f) << "R1 1 + R2 20 + G 1, summed by id";

    B("A").CapturingSystem().DecreaseEnergy(9);
    e.Frames(1);
    Capture("A", "Yellow");  // Blue at 1 point: the player's team is out
    EXPECT_TRUE(registry->IsGameOver());
    EXPECT_THAT(Registered(), ElementsAre("Red", "Yellow"));
    EXPECT_EQ(decider->LeadingTeam(), &T("Red"));
    EXPECT_FALSE(decider->IsWinned());

    // Later eliminations change nothing.
    const double endTime = decider->EndTime();
    e.Frames(1);
    Capture("Y", "Red");
    EXPECT_THAT(Registered(), ElementsAre("Red", "Yellow"));
    EXPECT_EQ(decider->EndTime(), endTime);
    EXPECT_EQ(decider->LeadingTeam(), &T("Red"));
    e.Seconds(4.0);
    EXPECT_EQ(ended.size(), 1u);
    EXPECT_TRUE(Find("Interface", "LoseScreen")->ActiveSelf());
}

TEST_F(EndOfMatch, LeaderTiesGoToTheFirstListedTeam) {
    Load("endmatch_four_teams.json");
    B("R2").CapturingSystem().DecreaseEnergy(19);  // Red 2, Yellow 1
    B("Y").CapturingSystem().IncreseEnergy(1);     // Yellow 2: a tie with Red, listed after it
    B("A").CapturingSystem().DecreaseEnergy(9);
    e.Frames(1);
    Capture("A", "Green");
    EXPECT_EQ(decider->LeadingTeam(), &T("Red"));
}

// Red loses its last building while it still sums to 10 points: it is never eliminated, and the match
// ends on the full capture in the next frame with Blue leading (Red now sums to 0).
TEST_F(EndOfMatch, FullCaptureByOneTeamEndsTheMatchWithoutAnElimination) {
    Load("endmatch_duel.json");
    B("B").CapturingSystem().IncreseEnergy(9);
    e.Frames(1);
    ASSERT_EQ(T("Red").Points(), 10.0f);
    Capture("B", "Blue");
    EXPECT_EQ(T("Red").TeamId(), TeamId::Second) << "not eliminated";
    EXPECT_FALSE(registry->IsGameOver());
    e.Frames(1);
    EXPECT_TRUE(registry->IsGameOver());
    EXPECT_THAT(Registered(), ElementsAre("Blue", "Red"));
    EXPECT_EQ(T("Red").Points(), 0.0f);
    EXPECT_EQ(decider->LeadingTeam(), &T("Blue"));
    EXPECT_TRUE(decider->IsWinned());

    // After the end the registry neither sums nor redraws.
    const float blue = T("Blue").Points();
    B("A").CapturingSystem().IncreseEnergy(5);
    e.Frames(10);
    EXPECT_EQ(T("Blue").Points(), blue);
}

TEST_F(EndOfMatch, ALevelWhoseBuildingsAllStartWithOneTeamEndsAtItsFirstFrame) {
    Load("endmatch_one_side.json");
    EXPECT_FALSE(decider->HasEnded());
    e.Frames(1);
    EXPECT_TRUE(decider->HasEnded());
    EXPECT_EQ(e->FrameCount(), 1);
    EXPECT_EQ(decider->LeadingTeam(), &T("Red"));
    EXPECT_FALSE(decider->IsWinned());
    EXPECT_EQ(player->Animator()->CurrentState(), "Shock");
}

// A registered team that loses its last building while it sums to more than 2 is not eliminated and
// keeps its id; a team object that is not registered is heard by nobody here.
TEST_F(EndOfMatch, OnlyRegisteredTeamsAreHeard) {
    Load("endmatch_four_teams.json");
    auto* stray = SceneObject::Create("Stray")->AddComponent<Team>();
    stray->ChangeTeamData(T("Green"));  // a copy of Green that the registry does not list
    e.Frames(1);
    stray->SetPoint(0);
    Building& a = B("A");
    a.CapturingSystem().Init(stray, 1);  // A now held by the stray object, which reports Green's id
    e.Frames(1);
    EXPECT_EQ(T("Green").Points(), 2.0f) << "A counts for Green by id";
    a.CapturingSystem().ApplyEnergy(1, T("Blue"));  // the stray object, at 0 points, is eliminated
    EXPECT_EQ(stray->TeamId(), TeamId::First);
    EXPECT_FALSE(registry->IsGameOver());
    EXPECT_THAT(Registered(), ElementsAre("Blue", "Red", "Green", "Yellow"));
}

TEST_F(EndOfMatch, TheShareBarIsRedrawnOnEveryFifthFrame) {
    Load("endmatch_four_teams.json");
    auto* bar = FindObjectOfType<MultiColorSlider>();
    ASSERT_TRUE(bar->TempSprite());
    const engine::Texture2D& texture = *bar->TempSprite()->Texture();
    std::vector<int> redrawn;
    for (int frame = 1; frame <= 16; ++frame) {
        const int before = texture.UploadCount();
        e.Frames(1);
        if (texture.UploadCount() != before) redrawn.push_back(frame);
    }
    EXPECT_THAT(redrawn, ElementsAre(5, 10, 15));
    EXPECT_EQ(texture.UploadCount(), 3 * 4) << "one upload per team and redraw";
}

// Without a registry a team's points are never summed, so the player's side falls at the first building
// it loses, however many points it holds elsewhere: a dead end. With the registry summing, and the
// player's carrier wired to the registered team, the side stays until it has really run down.
TEST_F(EndOfMatch, WithoutTheRegistryThePlayersSideFallsAtItsFirstLostBuilding) {
    for (const bool withRegistry : {true, false}) {
        SCOPED_TRACE(withRegistry ? "with the registry" : "without");
        MatchEngine fresh;
        fresh.LoadFile("endmatch_four_teams.json");
        if (!withRegistry) Destroy(&FindObjectOfType<Teams>()->GetObject());
        fresh.Frames(1);
        Team& blue = *Named<Team>("Blue");
        Building& r1 = *Named<Building>("R1");
        r1.CapturingSystem().ApplyEnergy(1, blue);
        ASSERT_EQ(r1.CapturingSystem().CurrentTeam(), &blue);
        fresh.Frames(1);
        r1.CapturingSystem().ApplyEnergy(1, *Named<Team>("Yellow"));
        const TeamId expected = withRegistry ? TeamId::First : TeamId::Fourth;
        EXPECT_EQ(blue.TeamId(), expected);
        EXPECT_EQ(Named<Building>("A")->TeamId(), expected);
        EXPECT_EQ(FindObjectOfType<Player>()->RopeHandler()->Team()->TeamId(), expected);
    }
}

}  // namespace
}  // namespace tf
