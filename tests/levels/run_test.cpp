// Whole runs of the game through the headless runner, over a data directory that outlives each run.
#include <csignal>
#include <filesystem>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <nlohmann/json.hpp>

#include "app/run/scenes.h"
#include "app/run/sim.h"
#include "platform/services/prefs.h"
#include "platform/services/temp_dir.h"
#include "support/test_engine.h"

namespace tf {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// An assets folder whose build list is the loader, two levels and the profile scene of tests/scenes.
class Runs : public ::testing::Test {
protected:
    // Builds the folder in a temporary place, so it can have a build list of its own. Both levels
    // use the same file and differ only by name.
    Runs() {
        fs::create_directories(_assets / "scenes");
        for (const char* f : {"levels_loader.json", "levels_level.json", "levels_profile.json"})
            fs::copy_file(test::SourceDir() + "/tests/scenes/" + f, _assets / "scenes" / f);
        test::WriteFile(_assets / "scenes" / "build.json", R"({"scenes": [
            {"name": "Loader", "file": "levels_loader.json"},
            {"name": "Level 1", "file": "levels_level.json"},
            {"name": "Level 2", "file": "levels_level.json"},
            {"name": "Profile", "file": "levels_profile.json"}]})");
    }

    // The options share one data directory, which is how a later run in the same test finds what
    // an earlier one wrote. The null sink discards the log.
    app::SimOptions Options(const char* date, double seconds = 1.0) {
        app::SimOptions o;
        o.seconds = seconds;
        o.assets = _assets.string();
        o.dataDir = _data.Path().string();
        o.date = date;
        o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
        return o;
    }

    // What the store in the data directory holds now, read as the next run would.
    template <class F>
    void WithStore(F&& f) {
        // Opens the store in an engine of its own that ends with the call, so `f` must not keep
        // the reference. Tests use this to prepare values before a run as well as to check them
        // afterwards. If the store does not open, `f` is not called.
        test::TestEngine engine;
        auto& store = engine->Get<engine::PrefStore>();
        ASSERT_TRUE(store.Open(_data / "prefs.sqlite"));
        f(store);
    }

    // Each line of the analytics file, shortened: "game_start count=1", "profile sessions_count+1".
    std::vector<std::string> AnalyticsLines() {
        std::vector<std::string> out;
        std::istringstream in(test::ReadFile(_data / "analytics.jsonl"));
        for (std::string text; std::getline(in, text);) {
            // ordered_json keeps the keys in file order. Plain json would sort them and put
            // level_Loop first, since capitals sort before small letters.
            const auto j = nlohmann::ordered_json::parse(text);
            std::string line = j["type"] == "event" ? j["name"].get<std::string>() : "profile";
            if (j.contains("params"))
                for (const auto& [k, v] : j["params"].items())
                    line += " " + k + "=" + (v.is_string() ? v.get<std::string>() : v.dump());
            if (j.contains("attributes"))
                for (const auto& [k, v] : j["attributes"].items())
                    line += " " + k + "=" + v.get<std::string>();
            if (j.contains("counters"))
                for (const auto& [k, v] : j["counters"].items())
                    line += " " + k + (v.get<int>() < 0 ? "" : "+") + v.dump();
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> ProfileIdsOfProfileLines() {
        std::vector<std::string> out;
        std::istringstream in(test::ReadFile(_data / "analytics.jsonl"));
        for (std::string text; std::getline(in, text);) {
            // Plain json is enough here, as the fields are looked up by key and their order plays
            // no part.
            const auto j = nlohmann::json::parse(text);
            if (j["type"] == "profile") out.push_back(j["profile_id"].get<std::string>());
        }
        return out;
    }

    // Must be declared before _assets, whose initialiser uses it: members are initialised in order
    // of declaration.
    test::TempDir _root;
    fs::path _assets = _root / "assets";
    // Created anew for each test and kept between the runs inside it.
    test::TempDir _data;
};

TEST_F(Runs, ASecondRunReadsWhatTheFirstWroteAndTheFileKeepsEveryReportInOrder) {
    app::RunSim(Options("2024-05-07"));
    EXPECT_THAT(
        AnalyticsLines(),
        ElementsAre(
            "profile reg_day=07/05/2024", "game_start count=1", "profile sessions_count+1",
            "profile days_in_game+0",
            "level_start level_number=1 level_name=Level 1 level_count=1 level_random=0 level_Loop=0"));
    WithStore([](engine::PrefStore& s) {
        // LevelKey already holds the count for the next level start: this run reported
        // level_count=1 and left 2, and the second run reports 2 and leaves 3.
        EXPECT_EQ(s.GetInt("LevelKey"), 2);
        EXPECT_EQ(s.GetInt("sessionCount"), 1);
        EXPECT_EQ(s.GetInt("StartsCount"), 1);
        EXPECT_EQ(s.GetInt("levelNumber"), 1);
    });

    app::RunSim(Options("2024-05-09"));
    const auto lines = AnalyticsLines();
    // Five lines from the first run and four from the second, which has no registration. The
    // assertion also protects the begin() + 5 below.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_THAT(
        std::vector<std::string>(lines.begin() + 5, lines.end()),
        ElementsAre(
            "game_start count=2", "profile sessions_count+2", "profile days_in_game+2",
            "level_start level_number=1 level_name=Level 1 level_count=2 level_random=0 level_Loop=0"));
    const auto ids = ProfileIdsOfProfileLines();
    // Three profile lines from the first run and two from the second.
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids.front().size(), 10u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ids.front()), 5) << "one profile id across runs";
    WithStore([](engine::PrefStore& s) {
        EXPECT_EQ(s.GetInt("LevelKey"), 3);
        EXPECT_EQ(s.GetInt("sessionCount"), 2);
    });
}

TEST_F(Runs, TheLevelNumberIsOneAgainAfterAQuit) {
    // Starts from a number other than 1, since otherwise the reset could not be told from a value
    // that was left alone.
    WithStore([](engine::PrefStore& s) { s.SetInt("levelNumber", 7); });
    app::RunSim(Options("2024-05-07"));
    EXPECT_EQ(AnalyticsLines().back(),
              "level_start level_number=7 level_name=Level 1 level_count=1 level_random=1 level_Loop=0");
    // Reaching the end of RunSim counts as a quit, which sets the number back. The next run
    // therefore reports level_number=1 and level_random=0.
    WithStore([](engine::PrefStore& s) { EXPECT_EQ(s.GetInt("levelNumber"), 1); });
    app::RunSim(Options("2024-05-07"));
    EXPECT_EQ(AnalyticsLines().back(),
              "level_start level_number=1 level_name=Level 1 level_count=2 level_random=0 level_Loop=0");
}

TEST_F(Runs, WhatNoLevelFlushedGoesOutAtQuit) {
    app::SimOptions o = Options("2024-05-07");
    // Starting in the profile scene means that no level start flushes the reports, so these lines
    // can reach the file only through the quit.
    o.scene = "Profile";
    app::RunSim(o);
    EXPECT_THAT(AnalyticsLines(), ElementsAre("profile reg_day=07/05/2024", "game_start count=1",
                                              "profile sessions_count+1", "profile days_in_game+0"));
}

TEST_F(Runs, TheGamesOwnFirstSceneReportsTheProfileAndWritesTheFile) {
    // The default of one second would end the run during the splash. Seven leave time for the
    // tutorial to start.
    app::SimOptions o = Options("2024-05-07", 7.0);
    o.assets = test::SourceDir() + "/assets";  // the game's own: the loader, the splash's 5 s, the tutorial
    app::RunSim(o);
    EXPECT_THAT(AnalyticsLines(),
                ElementsAre("profile reg_day=07/05/2024", "game_start count=1", "profile sessions_count+1",
                            "profile days_in_game+0",
                            "level_start level_number=1 level_name=Level 1 level_count=1 level_random=0 level_Loop=0"));
    WithStore([](engine::PrefStore& s) {
        EXPECT_EQ(s.GetInt("sessionCount"), 1);
        EXPECT_EQ(s.GetString("splash"), "Level 1") << "the tutorial's player was created";
        EXPECT_EQ(s.GetInt("LevelKey"), 2) << "the tutorial is counted, the loader is not";
    });
}

// Tells a pipe when a level has started; then either lets the run go on or holds it there for good.
class LevelStartSignal final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Keeps the descriptor without taking ownership, so the sink never closes it.
    LevelStartSignal(int fd, bool hold) : _fd(fd), _hold(hold) {}

protected:
    // base_sink calls this with its mutex held, and messages other than the level start pass
    // without effect.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (std::string_view(msg.payload.data(), msg.payload.size()).find("On level start.") ==
            std::string_view::npos)
            return;
        const char byte = 1;
        // If the write fails, _exit ends the child at once, its end of the pipe closes and the
        // parent's read stops waiting. The loop after it is needed because pause() returns
        // whenever a signal handler has run.
        if (write(_fd, &byte, 1) != 1) _exit(3);
        while (_hold) pause();
    }
    void flush_() override {}

private:
    int _fd;
    bool _hold;
};

// Runs the game in a child process until its first level has started, then sends `signal` to it.
// Returns the child's wait status.
int RunUntilLevelStartThen(int signal, app::SimOptions options) {
    // fds[0] is the reading end, kept by the parent, and fds[1] is the writing end, used by the
    // child's log sink.
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // For SIGKILL the run is held at the level start, so the kill lands at a known point. For
        // SIGTERM it must go on, or it could not notice the signal and quit in order.
        options.logSinks = {std::make_shared<LevelStartSignal>(fds[1], signal == SIGKILL)};
        try {
            // Each way out of the child uses _exit: returning would carry on with the parent's
            // tests and destroy its copy of the fixture, temporary folders included. The codes
            // tell the ends apart: 0 for a finished run, 2 for an exception, 3 for a failed pipe
            // write.
            app::RunSim(options);
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    // The parent has to close its copy of the writing end. Otherwise the read below would wait for
    // good if the child died before sending its byte.
    close(fds[1]);
    char byte = 0;
    // Blocks until the byte arrives or the pipe closes. A closed pipe gives 0, which means that no
    // level started.
    const bool started = read(fds[0], &byte, 1) == 1;
    close(fds[0]);
    // A child that never reported a level is killed outright, so that waitpid is sure to return.
    kill(child, started ? signal : SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return started ? status : -1;
}

TEST_F(Runs, AKillInTheMiddleOfALevelKeepsEveryPreferenceWrittenBeforeIt) {
    WithStore([](engine::PrefStore& s) { s.SetInt("levelNumber", 7); });
    // The huge duration keeps the run from reaching its own end before the signal.
    const int status = RunUntilLevelStartThen(SIGKILL, Options("2024-05-07", 1e6));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The killed process had no chance to close anything, so these values must have been written
    // to the store as they were set.
    WithStore([](engine::PrefStore& s) {
        EXPECT_EQ(s.GetInt("FirstTimeLog"), 101);
        EXPECT_EQ(s.GetString("FirstPlayDate"), "07/05/2024");
        EXPECT_EQ(s.GetString("ProfileId").size(), 10u);
        EXPECT_EQ(s.GetInt("StartsCount"), 1);
        EXPECT_EQ(s.GetInt("sessionCount"), 1);
        EXPECT_EQ(s.GetInt("LevelKey"), 2);
        EXPECT_EQ(s.GetInt("levelNumber"), 7) << "no quit, so no reset";
    });
    // Three profile lines and two events, the same five as in an undisturbed first run.
    EXPECT_EQ(AnalyticsLines().size(), 5u) << "flushed at the level start";

    app::RunSim(Options("2024-05-07"));
    // The kept LevelKey of 2 gives level_count=2, and the kept level number 7 is reported again.
    EXPECT_EQ(AnalyticsLines().back(),
              "level_start level_number=7 level_name=Level 1 level_count=2 level_random=1 level_Loop=0");
}

TEST_F(Runs, ATermInTheMiddleOfALevelQuitsAsAQuitDoes) {
    WithStore([](engine::PrefStore& s) { s.SetInt("levelNumber", 7); });
    const int status = RunUntilLevelStartThen(SIGTERM, Options("2024-05-07", 1e6));
    // A normal exit with code 0 shows that the run handled SIGTERM itself. The signal's default
    // action would have made WIFSIGNALED true instead.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    WithStore([](engine::PrefStore& s) {
        // The reset from 7 to 1 is what separates this end from the kill above, where 7 stays.
        EXPECT_EQ(s.GetInt("levelNumber"), 1);
        EXPECT_EQ(s.GetInt("LevelKey"), 2);
    });
}

}  // namespace
}  // namespace tf
