#include <cmath>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include "app/autopilot/autopilot.h"
#include "app/run/cli.h"
#include "app/replay/replay.h"
#include "app/run/sim.h"
#include "app/outputs/timeline.h"
#include "app/run/types.h"
#include "carrying/player_rope_destroyer.h"
#include "carrying/rope_handler.h"
#include "levels/levels_support.h"
#include "match/building.h"
#include "match/winner_decider.h"
#include "platform/ai/tree.h"
#include "platform/nav/nav_world.h"
#include "platform/physics/collider.h"
#include "platform/ui/button.h"
#include "platform/ui/input.h"
#include "player/player.h"
#include "presentation/building_decorations.h"
#include "ropes/rope.h"
#include "ropes/rope_aids.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A build list of test scenes played by the autopilot, with the timeline watching.
class AutopilotGame : public ::testing::Test {
protected:
    AutopilotGame() { RegisterAllTypes(); }

    void Boot(std::vector<std::pair<std::string, std::string>> scenes, AutopilotSkill skill = {}) {
        e->SetBuildList(test::SceneList(std::move(scenes)));
        e->Get<engine::InputSystem>().SetSource(std::make_unique<Autopilot>(1, skill));
        ASSERT_TRUE(e->Boot(0)) << fmt::format("{}", fmt::join(e.Log().Texts(), "\n"));
        e->Get<Timeline>().Scan();
    }
    template <class F>
    bool RunUntil(F done, double seconds) {
        return e.RunUntil(std::move(done), seconds);
    }
    Building* BuildingNamed(std::string_view name) { return test::Named<Building>(name); }
    bool Holds(std::string_view building, TeamId team) {
        const Building* b = BuildingNamed(building);
        return b && b->TeamId() == team;
    }
    std::string Scene() { return e->ActiveScene().Name(); }

    test::TestEngine e;
};

TEST_F(AutopilotGame, CapturesTheNeutralBuildingOfATwoBuildingLevel) {
    Boot({{"Capture", "autopilot_capture.json"}, {"Lost", "autopilot_lost.json"}});
    ASSERT_TRUE(RunUntil([&] { return Holds("Middle", TeamId::First); }, 40.0));
    EXPECT_TRUE(e.Log().Contains("captured: Middle passes from Neutral to Blue"));
    EXPECT_TRUE(Holds("Home", TeamId::First));
}

TEST_F(AutopilotGame, WinsADuelAgainstOneBot) {
    Boot({{"Duel", "autopilot_duel.json"}, {"Lost", "autopilot_lost.json"}});
    WinnerDecider* decider = FindObjectOfType<WinnerDecider>();
    ASSERT_NE(decider, nullptr);
    ASSERT_TRUE(RunUntil([&] { return decider->HasEnded(); }, 180.0))
        << fmt::format("{}", fmt::join(e.Log().Texts(), "\n"));
    EXPECT_TRUE(decider->IsWinned()) << fmt::format("{}", fmt::join(e.Log().Texts(), "\n"));
}

// The end screen's button is pressed through the pointer, after the screen has been looked at, and loads
// the scene it names: the next level on a win, the same level again on a loss.
struct EndScreenCase {
    const char* first;  // the scene played first: "Capture" is won, "Lost" is lost
    bool won;
    const char* button;
    const char* loads;
};
// Names the case in test names (not the bytes of the struct).
void PrintTo(const EndScreenCase& c, std::ostream* os) { *os << c.first << " " << c.button; }

class AutopilotEndScreen : public AutopilotGame, public ::testing::WithParamInterface<EndScreenCase> {};

TEST_P(AutopilotEndScreen, PressesTheButtonAfterAPause) {
    const EndScreenCase c = GetParam();
    const AutopilotSkill skill;
    const bool capture = std::string(c.first) == "Capture";
    Boot({{capture ? "Capture" : "Lost", capture ? "autopilot_capture.json" : "autopilot_lost.json"},
          {capture ? "Lost" : "Capture", capture ? "autopilot_lost.json" : "autopilot_capture.json"}},
         skill);
    Ref<WinnerDecider> decider = FindObjectOfType<WinnerDecider>();
    ASSERT_TRUE(decider);
    ASSERT_TRUE(RunUntil([&] { return decider->HasEnded(); }, 60.0));
    EXPECT_EQ(decider->IsWinned(), c.won);
    double shownAt = -1.0;
    ASSERT_TRUE(RunUntil(
        [&] {
            auto* b = test::Named<engine::Button>(c.button);
            if (shownAt < 0.0 && b && b->IsShown()) shownAt = e->Now();
            return !decider;  // gone with its scene
        },
        20.0));
    ASSERT_GE(shownAt, 0.0);
    EXPECT_GE(e->Now() - shownAt, skill.reaction + skill.readPause);
    EXPECT_EQ(Scene(), c.loads);
    WinnerDecider* fresh = FindObjectOfType<WinnerDecider>();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->HasEnded() && fresh->IsWinned());
}

INSTANTIATE_TEST_SUITE_P(Cases, AutopilotEndScreen,
                         ::testing::Values(EndScreenCase{"Capture", true, "NextButton", "Lost"},
                                           EndScreenCase{"Lost", false, "RestartButton", "Lost"}));

TEST_F(AutopilotGame, CarriesTheRopeRoundATearingStation) {
    Boot({{"Station", "autopilot_station.json"}});
    Player* player = FindObjectOfType<Player>();
    PlayerRopeDestroyer* station = FindObjectOfType<PlayerRopeDestroyer>();
    ASSERT_TRUE(player && station);
    const Vector3 s = station->GetTransform().Position();
    // The station's sphere (1.5) and the figure's capsule (0.35) touch below this distance.
    constexpr float kTouching = 1.85f;
    float closestWithRope = 1e9f;
    bool carried = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            const Vector3 p = player->GetTransform().Position();
            if (player->RopeHandler()->HasRope()) {
                carried = true;
                closestWithRope = std::min(closestWithRope, glm::length(Vector2(p.x - s.x, p.z - s.z)));
            }
            return Holds("South", TeamId::First);
        },
        60.0));
    EXPECT_TRUE(carried);
    EXPECT_GT(closestWithRope, kTouching);
}

// No rope fresh from Home reaches Far, but the one plugged into Near does, since a plugged rope no longer
// tears: it is pulled out and carried there, not left where it does nothing (nor walked about to be torn).
TEST_F(AutopilotGame, CarriesARopeOncePluggedInBeyondAFreshRopesReach) {
    Boot({{"Reuse", "autopilot_reuse.json"}});
    ASSERT_TRUE(RunUntil([&] { return Holds("Far", TeamId::First); }, 60.0))
        << fmt::format("{}", fmt::join(e.Log().Texts(), "\n"));
    EXPECT_TRUE(e.Log().Contains("rope pulled out: the Blue rope from Home out of Near"));
    EXPECT_TRUE(e.Log().Contains("rope plugged: the Blue rope from Home into Far"));
}

// A cable lying at its post is taken when it is the nearest rope to be had, and plugged in; shut in by
// walls the mesh does not know, it is left alone and Home's far rope is fetched instead (walking at the
// post would press the figure against a wall for good). Table: the pen opened or left standing.
struct SpareCase {
    const char* name;
    bool penOpen;
};
void PrintTo(const SpareCase& c, std::ostream* os) {
    *os << c.name;
}

class AutopilotSpare : public AutopilotGame, public ::testing::WithParamInterface<SpareCase> {};

TEST_P(AutopilotSpare, TakesALyingCableOnlyWhereItCanWalk) {
    Boot({{"Spare", "autopilot_spare.json"}});
    if (GetParam().penOpen)
        for (const char* pen : {"Pen N", "Pen S", "Pen E", "Pen W"}) {
            auto* wall = test::Named<DestroyWallTrigger>(pen);
            ASSERT_NE(wall, nullptr) << pen;
            wall->GetObject().SetActive(false);
        }
    Player* player = FindObjectOfType<Player>();
    RopeAttach* post = FindObjectOfType<RopeAttach>();
    ASSERT_TRUE(player && post && post->HandedRope());
    const Rope* spare = post->HandedRope();
    bool tookSpare = false, tookOther = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (const Rope* r = player->RopeHandler()->CurrentRope())
                (r == spare ? tookSpare : tookOther) = true;
            return Holds("Middle", TeamId::First);
        },
        60.0))
        << fmt::format("{}", fmt::join(e.Log().Texts(), "\n"));
    EXPECT_EQ(tookSpare, GetParam().penOpen);
    EXPECT_EQ(tookOther, !GetParam().penOpen);
}

INSTANTIATE_TEST_SUITE_P(Pens, AutopilotSpare,
                         ::testing::Values(SpareCase{"Open", true}, SpareCase{"Shut", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two other sides feeding Middle against each other would hand it back and forth for good; a player with
// nothing of its own to do breaks one of their ropes, so that the match goes on. A figure whose side holds
// nothing (the Arena's onlooker) keeps out of it. Table: Home kept or switched off.
struct TugCase {
    const char* name;
    bool holdsHome;
};
void PrintTo(const TugCase& c, std::ostream* os) {
    *os << c.name;
}

class AutopilotTug : public AutopilotGame, public ::testing::WithParamInterface<TugCase> {};

TEST_P(AutopilotTug, BreaksIntoATugOfWarOnlyWhileItsSideIsInTheMatch) {
    Boot({{"Tug", "autopilot_tug.json"}});
    if (!GetParam().holdsHome) BuildingNamed("Home")->GetObject().SetActive(false);
    Building* middle = BuildingNamed("Middle");
    ASSERT_NE(middle, nullptr);
    ASSERT_TRUE(RunUntil([&] { return middle->SettedRopes().size() == 2; }, 5.0))
        << fmt::format("{}", fmt::join(e.Log().Texts(), "\n"));
    const bool broke = RunUntil([&] { return e.Log().Contains("rope broken: Player breaks"); }, 40.0);
    EXPECT_EQ(broke, GetParam().holdsHome) << fmt::format("{}", fmt::join(e.Log().Texts(), "\n"));
}

INSTANTIATE_TEST_SUITE_P(Sides, AutopilotTug,
                         ::testing::Values(TugCase{"InTheMatch", true}, TugCase{"Onlooker", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The autopilot keeps the lengths of ways between fixed points (a pick-up socket and the sockets its
// rope could go to) from look to look; a wall moved across the way from East to Middle once it has
// looked must send it to West's rope, as a figure that had never seen the open floor would go: lengths
// kept from before the rebuild would still find East's rope long enough. Table: the wall left where it
// stands and moved.
struct DetourCase {
    const char* name;
    bool moveWall;
    const char* taken;  // the building the first rope is taken from
};
void PrintTo(const DetourCase& c, std::ostream* os) { *os << c.name; }

class AutopilotDetour : public AutopilotGame, public ::testing::WithParamInterface<DetourCase> {};

TEST_P(AutopilotDetour, WaysFollowTheWalkableGround) {
    Boot({{"Detour", "autopilot_detour.json"}});
    e.Frames(12);  // two looks: the ways from both pick-up sockets measured on the open floor
    ASSERT_FALSE(e.Log().Contains("rope taken"));
    if (GetParam().moveWall) {
        engine::BoxCollider* wall = test::Named<engine::BoxCollider>("Wall");
        ASSERT_NE(wall, nullptr);
        wall->GetTransform().SetPosition({4.5f, 1.0f, 0.0f});
        wall->GetTransform().SetEulerAnglesWorld({0.0f, 90.0f, 0.0f});
        // Bots would ask for a path and so rebuild the mesh; this level has none.
        e->Get<engine::NavMeshWorld>().Mesh();
    }
    ASSERT_TRUE(RunUntil([&] { return e.Log().Contains("rope taken"); }, 30.0))
        << fmt::format("{}", fmt::join(e.Log().Texts(), "\n"));
    EXPECT_TRUE(e.Log().Contains(fmt::format("rope taken: Player takes the Blue rope from {}", GetParam().taken)))
        << fmt::format("{}", fmt::join(e.Log().Texts(), "\n"));
}

INSTANTIATE_TEST_SUITE_P(Walls, AutopilotDetour,
                         ::testing::Values(DetourCase{"WallAside", false, "East"},
                                           DetourCase{"WallAcross", true, "West"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Seconds from the start of the two-building level to the capture of its neutral building.
double FirstCaptureTime(const AutopilotSkill& skill, std::uint64_t seed = 1) {
    test::TestEngine e;
    e->SetBuildList(test::SceneList({{"Capture", "autopilot_capture.json"}}));
    e->Get<engine::InputSystem>().SetSource(std::make_unique<Autopilot>(seed, skill));
    if (!e->Boot(0)) return -1.0;
    Building* middle = test::Named<Building>("Middle");
    while (middle && middle->TeamId() != TeamId::First && e->Now() < 60.0) e.Frames(1);
    return middle && middle->TeamId() == TeamId::First ? e->Now() : -1.0;
}

// A slower player captures later: each plan it makes (take a rope, carry it) waits for its reaction.
struct SkillCase {
    const char* name;
    AutopilotSkill quick, slow;
    double later;  // seconds the slow one is at least behind
};
// Names the case in test names (not the bytes of the struct).
void PrintTo(const SkillCase& c, std::ostream* os) { *os << c.name; }

class AutopilotSkills : public AutopilotGame, public ::testing::WithParamInterface<SkillCase> {};

TEST_P(AutopilotSkills, TheSlowerPlayerCapturesLater) {
    const SkillCase& c = GetParam();
    const double quick = FirstCaptureTime(c.quick), slow = FirstCaptureTime(c.slow);
    ASSERT_GT(quick, 0.0);
    ASSERT_GT(slow, 0.0);
    EXPECT_GT(slow - quick, c.later) << "quick " << quick << " s, slow " << slow << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutopilotSkills,
    ::testing::Values(SkillCase{"presets", AutopilotSkill::Strong(), AutopilotSkill::Weak(), 1.0},
                      // Two plans before the capture, each 1.5 s later (less what the plug's flight hides).
                      SkillCase{"reaction", AutopilotSkill{0.0, 0.0f, 1.0}, AutopilotSkill{1.5, 0.0f, 1.0}, 2.5}),
    [](const auto& info) { return std::string(info.param.name); });

// Without hesitation, aim noise or misjudging, only the moments of its looks differ from seed to seed:
// they still move the capture by some frames, the same for the same seed, and never by much.
TEST_F(AutopilotGame, TheSeedMovesTheMomentsOfTheLooks) {
    const AutopilotSkill steady{0.35, 0.0f, 1.2, 0.0, 0.0f, 1.5};
    std::set<std::int64_t> frames;
    double first = 1e9, last = 0.0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        const double t = FirstCaptureTime(steady, seed);
        ASSERT_GT(t, 0.0) << "seed " << seed;
        frames.insert(std::llround(t * 60.0));
        first = std::min(first, t);
        last = std::max(last, t);
    }
    EXPECT_EQ(FirstCaptureTime(steady, 3), FirstCaptureTime(steady, 3));
    EXPECT_GE(frames.size(), 4u);
    EXPECT_LT(last - first, 1.0);
}

// Scenes where there is nothing to play: no player, no buildings, a side that holds nothing.
class AutopilotIdle : public AutopilotGame, public ::testing::WithParamInterface<const char*> {};

TEST_P(AutopilotIdle, StandsStillWithoutAnythingToDo) {
    Boot({{"Scene", GetParam()}});
    Player* player = FindObjectOfType<Player>();
    const Vector3 start = player ? player->GetTransform().Position() : Vector3(0.0f);
    e.Seconds(10.0);
    if (player) {
        EXPECT_LT(glm::length(player->GetTransform().Position() - start), 0.5f);
    }
    EXPECT_FALSE(e.Log().Contains("exception"));
}

INSTANTIATE_TEST_SUITE_P(Scenes, AutopilotIdle,
                         ::testing::Values("bots_duel.json", "assets/scenes/demo.json", "assets/scenes/Arena.json"));

// Runs of the whole program on a build list of test scenes.
class AutopilotRun : public ::testing::Test {
protected:
    AutopilotRun() {
        fs::remove_all(dir);
        fs::create_directories(dir / "assets" / "scenes");
        for (const auto& entry : fs::directory_iterator(test::SourceDir() + "/assets"))
            if (entry.path().filename() != "scenes")
                fs::copy(entry.path(), dir / "assets" / entry.path().filename(), fs::copy_options::recursive);
        for (const char* f : {"autopilot_capture.json", "autopilot_lost.json"})
            fs::copy_file(test::SourceDir() + "/tests/scenes/" + f, dir / "assets" / "scenes" / f);
        BuildList(true);
    }
    // Capture, then Lost when `withLost`.
    void BuildList(bool withLost) const {
        std::ofstream(dir / "assets" / "scenes" / "build.json", std::ios::trunc)
            << R"({"scenes": [{"name": "Capture", "file": "autopilot_capture.json"})"
            << (withLost ? R"(, {"name": "Lost", "file": "autopilot_lost.json"})" : "") << "]}";
    }
    ~AutopilotRun() override {
        fs::remove_all(dir);
    }

    SimOptions Options() const {
        SimOptions o;
        o.seconds = 120.0;
        o.assets = (dir / "assets").string();
        o.dataDir = (dir / "data").string();
        o.date = "2026-01-05";
        o.autopilot = AutopilotSkill{};
        o.logSinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
        return o;
    }
    std::uint64_t Hash(SimOptions o) const {
        HashWatch watch;
        o.observers.push_back(&watch);
        Run(o);
        return watch.chain;
    }
    SimResult Run(const SimOptions& o) const {
        try {
            return RunSim(o);
        } catch (const SimError& e) {
            ADD_FAILURE() << e.message;
            return {};
        }
    }

    const fs::path dir = fs::temp_directory_path() / ("tf_autopilot_" + std::to_string(::getpid()));
    mutable std::ostringstream log;
};

TEST_F(AutopilotRun, StopsOnceTheLevelsAskedForHaveBeenPlayed) {
    SimOptions o = Options();
    o.levels = 2;
    const SimResult r = Run(o);
    EXPECT_EQ(r.levelsPlayed, 2);
    EXPECT_LT(r.gameSeconds, o.seconds);
    EXPECT_THAT(log.str(), HasSubstr("level played: Capture, won (1 so far)"));
    EXPECT_THAT(log.str(), HasSubstr("level played: Lost, lost (2 so far)"));
    // The summary tells of the level last played, not of the one its button loaded.
    EXPECT_EQ(r.summary.scene, "Lost");
    EXPECT_TRUE(r.summary.decided && !r.summary.playerWon);
}

// The level list names Capture and Lost; without Lost in the build list, Capture is the game's last level.
TEST_F(AutopilotRun, EndsOnceTheLastLevelIsWon) {
    BuildList(false);
    SimOptions o = Options();
    o.seconds = kWholeGameSeconds;
    o.untilLastLevelWon = true;
    const SimResult r = Run(o);
    EXPECT_TRUE(r.lastLevelWon);
    EXPECT_LT(r.gameSeconds, 60.0);
    EXPECT_TRUE(r.summary.decided && r.summary.playerWon);
    // With Lost built, Lost is the last level, and it cannot be won.
    BuildList(true);
    o.seconds = 60.0;
    const SimResult longer = Run(o);
    EXPECT_FALSE(longer.lastLevelWon);
    EXPECT_EQ(longer.frames, 60 * 60);  // the whole minute
}

TEST_F(AutopilotRun, ARecordedRunReplaysToTheSameHash) {
    SimOptions o = Options();
    o.seconds = 30.0;
    o.record = (dir / "input.json").string();
    const std::uint64_t played = Hash(o);
    SimOptions replay = Options();
    replay.seconds = 30.0;
    replay.autopilot.reset();
    replay.input = (dir / "input.json").string();
    EXPECT_EQ(Hash(replay), played);
    // Nobody steering gives another game: the hash saw what the autopilot did.
    SimOptions nobody = Options();
    nobody.seconds = 30.0;
    nobody.autopilot.reset();
    EXPECT_NE(Hash(nobody), played);
}

// The game's own first level, from the loader through the build list.
TEST(AutopilotGameLevels, WinsLevelOne) {
    const fs::path data = fs::temp_directory_path() / ("tf_autopilot_level1_" + std::to_string(::getpid()));
    std::ostringstream log;
    SimOptions o;
    o.seconds = 120.0;
    o.levels = 1;
    o.assets = test::SourceDir() + "/assets";
    o.dataDir = data.string();
    o.date = "2026-01-05";
    o.autopilot = AutopilotSkill{};
    o.logSinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
    const SimResult r = RunSim(o);
    fs::remove_all(data);
    EXPECT_EQ(r.levelsPlayed, 1);
    EXPECT_THAT(log.str(), HasSubstr("level played: Level 1, won (1 so far)"));
    EXPECT_EQ(r.summary.scene, "Level 1");
    EXPECT_TRUE(r.summary.playerWon);
}

TEST(AutopilotCommandLine, RefusesBothTheAutopilotAndAnInputFile) {
    std::ostringstream out, err;
    const std::string input = test::SourceDir() + "/assets/inputs/sandbox.json";
    EXPECT_EQ(RunCommandLine({"sim", "--autopilot", "--input", input, "--seconds", "1"}, out, err), 2);
    EXPECT_THAT(err.str(), HasSubstr("excludes --autopilot"));
}

}  // namespace
}  // namespace tf::app
