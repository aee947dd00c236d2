// The game's own levels, played headless through the runner on the real build list.
#include <functional>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include "app/autopilot/autopilot.h"
#include "app/run/sim.h"
#include "carrying/set_rope_trigger.h"
#include "levels/levels_handler.h"
#include "match/building.h"
#include "match/team.h"
#include "match/winner_decider.h"
#include "player/player.h"
#include "ropes/rope_pick_up_trigger.h"
#include "platform/nav/nav_world.h"
#include "platform/physics/collider.h"
#include "platform/services/temp_dir.h"
#include "platform/ui/button.h"
#include "platform/ui/input.h"
#include "platform/ui/widgets.h"
#include "support/test_engine.h"

namespace tf {
namespace {

class GameLevels : public ::testing::Test {
protected:
    app::SimOptions Options(const std::string& scene, const std::string& input = "") {
        app::SimOptions o;
        o.assets = test::SourceDir() + "/assets";
        o.scene = scene;
        o.dataDir = _data.Path().string();
        o.date = "2026-01-05";
        o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
        if (!input.empty()) {
            o.input = (_data / "input.json").string();
            test::WriteFile(o.input, input);
        }
        return o;
    }

    // Frames until `done` holds, at most `seconds` of game time; whether it came.
    static bool RunUntil(app::SimRun& run, double seconds, const std::function<bool()>& done) {
        const double until = Time::Now() + seconds;
        while (!done()) {
            if (Time::Now() > until || !run.Frame()) return false;
        }
        return true;
    }

    static SceneObject* Interface(const char* path) {
        for (const auto& root : SceneManager::ActiveScene().Roots())
            if (root->Name() == "Interface")
                if (Transform* t = root->GetTransform().Find(path)) return &t->GetObject();
        return nullptr;
    }
    static bool Shown(const char* path) {
        const SceneObject* o = Interface(path);
        return o && o->ActiveInHierarchy();
    }

    // Presses and releases the pointer at the middle of the interface button at `path`, then runs on
    // until the press has been handled (a scene it loads is in place).
    static void Tap(app::SimRun& run, const char* path) {
        SceneObject* object = Interface(path);
        ASSERT_NE(object, nullptr) << path;
        const engine::Button* button = object->GetComponent<engine::Button>();
        ASSERT_TRUE(button && button->IsShown()) << path;
        const engine::Rect r = button->ScreenRect();
        const double t = Time::Now();
        run.Engine().Get<engine::InputSystem>().SetSource(engine::RecordedInput::Parse(
            fmt::format(R"({{"samples": [{{"time": {}, "pointer": true, "position": [{}, {}]}},
                                         {{"time": {}, "pointer": false}}]}})",
                        t + 0.05, r.x + r.width / 2, r.y + r.height / 2, t + 0.15),
            "tap.json"));
        RunUntil(run, 0.3, [] { return false; });
    }

    test::TempDir _data;
};

// The whole game from its first scene, the autopilot at the joystick and on the end screens' buttons: the
// loader goes on to the tutorial, and each won level's NEXT to the one after it.
TEST_F(GameLevels, TheAutopilotPlaysTheGameFromTheLoaderThroughTheFirstThreeLevels) {
    app::SimOptions o = Options("");
    std::ostringstream timeline;
    o.logSinks = {std::make_shared<spdlog::sinks::ostream_sink_mt>(timeline)};
    o.autopilot = app::AutopilotSkill::Normal();
    o.levels = 3;
    o.seconds = 600.0;
    const app::SimResult result = app::RunSim(o);
    EXPECT_EQ(result.levelsPlayed, 3) << timeline.str();
    std::vector<std::string> played;
    std::istringstream in(timeline.str());
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find("level played: "); at != std::string::npos) played.push_back(line.substr(at));
    EXPECT_THAT(played, ::testing::ElementsAre("level played: Level 1, won (1 so far)",
                                               "level played: Level 2, won (2 so far)",
                                               "level played: Level 3, won (3 so far)"));
    test::TestEngine engine;
    auto& store = engine->Get<engine::PrefStore>();
    ASSERT_TRUE(store.Open(_data / "prefs.sqlite"));
    EXPECT_EQ(store.GetString("splash"), "Level 4") << "the fourth level was entered";
}

// The game's start, loader then splash screen: a returning player goes back to the last level entered,
// a new one (or a batch's fresh store) to the tutorial. The loader counts the start once and only the
// level that comes counts as a level start.
TEST_F(GameLevels, TheGameResumesTheLastLevelEnteredAndAFreshStoreStartsTheTutorial) {
    const struct {
        const char* name;
        const char* stored;  // "splash" before the start; null: a fresh store
        bool inMemory;
        const char* level;
    } cases[] = {
        {"fresh install", nullptr, false, "Level 1"},
        {"a batch's fresh store in memory", nullptr, true, "Level 1"},
        {"returning to Level 5", "Level 5", false, "Level 5"},
        {"returning to the tutorial", "Level 1", false, "Level 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir data;
        if (c.stored) {
            test::TestEngine engine;
            auto& store = engine->Get<engine::PrefStore>();
            ASSERT_TRUE(store.Open(data / "prefs.sqlite"));
            store.SetString("splash", c.stored);
        }
        app::SimOptions o = Options("");
        o.dataDir = data.Path().string();
        o.dataInMemory = c.inMemory;
        app::SimRun run(o);
        ASSERT_TRUE(RunUntil(run, 1.0, [] { return SceneManager::ActiveScene().Name() == "Splash"; }));
        ASSERT_TRUE(RunUntil(run, 6.0, [] { return SceneManager::ActiveScene().Name() != "Splash"; }));
        EXPECT_EQ(SceneManager::ActiveScene().Name(), c.level);
        EXPECT_NEAR(Time::Now(), 5.0, 0.1) << "the splash's bar fills in five seconds";
        run.Frame();
        auto& store = run.Engine().Get<engine::PrefStore>();
        EXPECT_EQ(store.GetInt("sessionCount"), 1) << "the game start is counted once";
        EXPECT_EQ(store.GetInt("StartsCount"), 1) << "the start is reported once";
        EXPECT_EQ(store.GetInt("LevelKey"), 2) << "one level start: the level, not the loader or the splash";
        EXPECT_EQ(store.GetString("splash"), c.level);
    }
}

// Solid buildings are cut out of the navigation mesh, and every socket of every building stays within
// a walk of the player's start: the walk ends where the figure stands in the socket's sphere.
TEST_F(GameLevels, EverySocketOfEveryLevelCanBeWalkedTo) {
    constexpr float kFigureRadius = 0.35f;
    for (const char* level : {"Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6", "Level 7", "Level 8",
                              "Sandbox", "Arena"}) {
        SCOPED_TRACE(level);
        app::SimRun run(Options(level));
        run.Frame();
        const Vector3 start = FindObjectOfType<Player>()->GetTransform().Position();
        auto& nav = run.Engine().Get<engine::NavMeshWorld>();
        std::vector<std::pair<std::string, Vector3>> sockets;  // name, where a figure must stand
        auto add = [&](const Component& socket, float radius) {
            const Vector3 at = socket.GetTransform().Position();
            sockets.emplace_back(socket.GetTransform().Parent()->GetObject().Name() + "/" + socket.GetObject().Name(),
                                 Vector3(at.x, radius + kFigureRadius, at.z));
        };
        for (const SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>())
            add(*s, s->GetComponent<engine::SphereCollider>()->Radius());
        for (const RopePickUpTrigger* s : FindObjectsOfType<RopePickUpTrigger>())
            add(*s, s->GetComponent<engine::SphereCollider>()->Radius());
        EXPECT_GT(sockets.size(), 5u);
        for (const auto& [name, socket] : sockets) {
            const engine::NavPath path = nav.CalculatePath(start, {socket.x, 0.0f, socket.z});
            ASSERT_NE(path.status, engine::NavPathStatus::Invalid) << name << ": no walk there";
            const Vector3 end = path.corners.back();
            // The sphere's reach on the ground, with the figure's own radius (the y of `socket`).
            EXPECT_LT(glm::distance(Vector3(end.x, 0.0f, end.z), Vector3(socket.x, 0.0f, socket.z)), socket.y)
                << name << ": the walk ends at (" << end.x << ", " << end.z << ")";
        }
    }
}

// With nobody at the joystick the computer's side takes the player's buildings in every level; the
// lose screen follows (never the win screen), and RETRY loads the same level afresh.
TEST_F(GameLevels, LeftAloneThePlayerLosesEveryLevelAndRetryPlaysItAgain) {
    for (const char* level : {"Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6", "Level 7"}) {
        SCOPED_TRACE(level);
        app::SimRun run(Options(level));
        const LevelsHandler* first = FindObjectOfType<LevelsHandler>();
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(RunUntil(run, 180.0, [] { return Shown("LoseScreen") || Shown("WinScreen"); }))
            << "no end after three minutes";
        ASSERT_TRUE(Shown("LoseScreen"));
        ASSERT_NE(test::Named<Building>("Home")->TeamId(), TeamId::First);
        const int counted = run.Engine().Get<engine::PrefStore>().GetInt("LevelKey");

        Tap(run, "LoseScreen/RestartButton");
        EXPECT_EQ(SceneManager::ActiveScene().Name(), level);
        EXPECT_NE(FindObjectOfType<LevelsHandler>(), first) << "a fresh scene";
        EXPECT_FALSE(Shown("LoseScreen"));
        run.Frame();
        EXPECT_EQ(run.Engine().Get<engine::PrefStore>().GetInt("LevelKey"), counted + 1) << "counted again";
        EXPECT_EQ(test::Named<Building>("Home")->TeamId(), TeamId::First) << "from its start";
    }
}

// Won (the match handed to the end of match with Blue leading), each level's NEXT loads the level after it;
// the last goes round to Level 2, past the tutorial.
TEST_F(GameLevels, NextOnEachLevelsWinScreenLoadsTheLevelAfterIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"Level 1", "Level 2"}, {"Level 2", "Level 3"}, {"Level 3", "Level 4"}, {"Level 4", "Level 5"},
        {"Level 5", "Level 6"}, {"Level 6", "Level 7"}, {"Level 7", "Level 8"}, {"Level 8", "Level 2"}};
    for (const auto& [level, next] : cases) {
        SCOPED_TRACE(level);
        app::SimRun run(Options(level));
        run.Frame();
        Team* blue = test::Named<Team>("Blue");
        ASSERT_NE(blue, nullptr);
        ASSERT_EQ(blue->TeamId(), TeamId::First);
        FindObjectOfType<WinnerDecider>()->EndGame(blue);
        ASSERT_TRUE(RunUntil(run, 1.1, [] { return Shown("WinScreen"); }));
        Tap(run, "WinScreen/NextButton");
        EXPECT_EQ(SceneManager::ActiveScene().Name(), next);
    }
}

// The tutorial played by hand: up into Home's pick-up socket, along the row into Middle's west socket,
// which Middle's two points make the first capture; up into that socket again, which pulls the cable
// out; then with it to Far, behind Home, whose 3 points fall to the one cable, and Red is out.
constexpr const char* kTutorialInput = R"({"samples": [
  {"time": 0.0, "pointer": true, "position": [540, 1400], "joystick": [0, 1]},
  {"time": 0.85, "pointer": false, "joystick": [0, 0]},
  {"time": 1.6, "pointer": true, "joystick": [1, 0]},
  {"time": 3.35, "pointer": false, "joystick": [0, 0]},
  {"time": 5.0, "pointer": true, "joystick": [0, 1]},
  {"time": 5.5, "pointer": false, "joystick": [0, 0]},
  {"time": 6.2, "pointer": true, "joystick": [-0.86, 0.51]},
  {"time": 7.6, "pointer": false, "joystick": [0, 0]}
]})";

TEST_F(GameLevels, TheTutorialLeadsFromTheFirstCableToTheWin) {
    app::SimRun run(Options("Level 1", kTutorialInput));
    const auto caption = [] {
        for (const auto& root : SceneManager::ActiveScene().Roots())
            if (root->Name() == "Caption")
                if (Transform* t = root->GetTransform().Find("Caption"))
                    return t->GetObject().ActiveInHierarchy() ? t->GetObject().GetComponent<engine::TextLabel>()->Text()
                                                              : std::string("(hidden)");
        return std::string("(none)");
    };
    Building* home = test::Named<Building>("Home");
    Building* middle = test::Named<Building>("Middle");
    Building* far = test::Named<Building>("Far");
    ASSERT_TRUE(home && middle && far);
    EXPECT_EQ(caption(), "Take the Cable!");

    ASSERT_TRUE(RunUntil(run, 3.0, [&] { return home->PickUpedRopesCount() == 1; }));
    EXPECT_EQ(caption(), "Set the Cable!");
    ASSERT_TRUE(RunUntil(run, 5.0, [&] { return middle->TeamId() == TeamId::First; }));
    EXPECT_EQ(caption(), "Pull Out the Cable!");
    ASSERT_TRUE(RunUntil(run, 3.0, [&] { return middle->SettedRopes().empty(); }));
    EXPECT_EQ(caption(), "(hidden)");
    ASSERT_TRUE(RunUntil(run, 6.0, [&] { return far->TeamId() == TeamId::First; }));
    ASSERT_TRUE(RunUntil(run, 1.1, [] { return Shown("WinScreen"); }));
    EXPECT_GT(home->TotalPoints(), 20) << "the opening cable drained Home the while";
}

}  // namespace
}  // namespace tf
