// What a designer balancing a level relies on: runs that stop at the decision, reports that keep every
// attempt, outputs checked before the first frame.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <spdlog/sinks/base_sink.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "app/batch/batch.h"
#include "app/run/cli.h"
#include "app/replay/replay.h"
#include "app/run/sim.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;

// Keeps every line the log is given.
class Lines final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (msg.level >= level()) lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
};

class Workbench : public ::testing::Test {
protected:
    Workbench() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Workbench() override { fs::remove_all(dir); }
    struct Outcome {
        int code;
        std::string out, err;
    };
    Outcome Run(std::vector<std::string> args) {
        std::ostringstream out, err;
        const int code = RunCommandLine(std::move(args), out, err);
        return {code, out.str(), err.str()};
    }
    // A quiet run of a scene of the source tree's assets, in a data folder of its own.
    std::vector<std::string> Sim(const std::string& scene, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"sim", "--assets", test::SourceDir() + "/assets", "--scene", scene, "-q",
                                         "--date", "2026-01-05", "--data-dir", (dir / "data").string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }
    static json Read(const std::string& file) { return json::parse(std::ifstream(file)); }

    const fs::path dir = fs::temp_directory_path() / ("tf_workbench_" + std::to_string(::getpid()));
};

// Arena's end screen has no level to go to: without --until-decided its RETRY would play the hour through.
TEST_F(Workbench, UntilDecidedEndsTheRunInTheFrameOfTheDecision) {
    const auto [code, out, err] = Run(Sim("Arena", {"--until-decided", "--report", File("run.json")}));
    ASSERT_EQ(code, 0) << err;
    EXPECT_THAT(out, HasSubstr("winner: "));
    const json doc = Read(File("run.json"));
    EXPECT_EQ(doc["until_decided"], true);
    ASSERT_EQ(doc["levels"].size(), 1u);
    const json& level = doc["levels"][0];
    ASSERT_EQ(level["result"]["decided"], true);
    // The run's last frame is the decision's: the match's end is the run's end.
    EXPECT_NEAR(doc["game_seconds"].get<double>(), level["start"].get<double>() + level["duration"].get<double>(),
                1e-9);
    EXPECT_LT(doc["game_seconds"].get<double>(), 600.0);
    EXPECT_EQ(level["events"].back()["event"], "match_ended");
    for (const json& team : level["teams"])  // the first sample holds the buildings' starting points
        EXPECT_GT(team["points"][0].get<double>(), 0.0) << team["name"];
}

// A slow autopilot (2 s to react, 40 degrees of aim noise) wins Level 4 at seed 18, loses Level 5, then wins
// it on the RETRY, which loads Level 5 again: each attempt is a level of the report with its own result.
TEST_F(Workbench, TheReportListsEveryAttemptRetriesIncluded) {
    const auto [code, out, err] =
        Run(Sim("Level 4", {"--seed", "18", "--reaction", "2", "--aim-noise", "40", "--levels", "3", "--seconds",
                            "900", "--report", File("run.json")}));
    ASSERT_EQ(code, 0) << err;
    const json levels = Read(File("run.json"))["levels"];
    ASSERT_EQ(levels.size(), 3u) << levels.dump(1).substr(0, 2000);
    const std::tuple<const char*, int, bool> expected[] = {
        {"Level 4", 1, true}, {"Level 5", 1, false}, {"Level 5", 2, true}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(levels[i]["scene"], std::get<0>(expected[i]));
        EXPECT_EQ(levels[i]["attempt"], std::get<1>(expected[i]));
        EXPECT_EQ(levels[i]["result"]["decided"], true);
        EXPECT_EQ(levels[i]["result"]["player_won"], std::get<2>(expected[i]));
    }
    EXPECT_GT(levels[2]["start"].get<double>(), levels[1]["start"].get<double>() + levels[1]["duration"].get<double>());
}

// `--set` goes through the loader: a value is read and checked as the scene file's own would be.
TEST_F(Workbench, SetChangesAScenesValueCheckedAsSceneData) {
    const std::vector<std::string> sandbox = {"--input", test::SourceDir() + "/assets/inputs/sandbox.json",
                                              "--seconds", "5", "--hash"};
    auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = sandbox;
        args.insert(args.end(), more.begin(), more.end());
        return Run(Sim("Sandbox", args));
    };
    const auto [code, plain, err] = run({});
    ASSERT_EQ(code, 0) << err;
    EXPECT_THAT(plain, HasSubstr("building Middle: Neutral, 18 points"));
    // Middle starts with 5 points instead of 30: Red's rope drains it and takes it within the 5 s.
    const auto [code2, set, err2] = run({"--set", "Middle/Building._initialPoints=5", "--report", File("run.json")});
    ASSERT_EQ(code2, 0) << err2;
    EXPECT_THAT(set, HasSubstr("building Middle: Red, 2 points"));
    EXPECT_EQ(Read(File("run.json"))["set"], json::array({"Middle/Building._initialPoints=5"}));
    // By id, to the very value of the file: the match is the same, the hash is not.
    const auto [code3, same, err3] = run({"--set", "middle/Building._initialPoints=30"});
    ASSERT_EQ(code3, 0) << err3;
    auto hashOf = [](const std::string& out) { return out.substr(out.rfind("hash ")); };
    EXPECT_EQ(same.substr(0, same.find("frames")), plain.substr(0, plain.find("frames")));
    EXPECT_NE(hashOf(same), hashOf(plain));

    struct Case {
        const char* set;
        const char* message;
    };
    const Case refused[] = {
        {"Midle/Building._initialPoints=5", "--set 'Midle/Building._initialPoints=5': the scene has no object \"Midle\"; the closest: Middle"},
        {"Middle/Buildin._initialPoints=5", "\"Buildin\" is not a component type; the closest: Building"},
        {"Middle/Building._initialPoint=5", "Building has no field \"_initialPoint\"; the closest: _initialPoints"},
        {"Middle/Team._x=1", "object \"middle\" has no component Team; the closest: Building"},
        {"Middle/Building._initialPoints=abc",
         "--set 'Middle/Building._initialPoints=abc':1:1: object \"middle\", Building._initialPoints: expected an integer, "
         "found a string"},
        {"Middle/Building._initialPoints=2.5", "expected an integer"},
        {"Middle/Building._initialPoints=-5", "Building._initialPoints: "},  // below the field's least, 0
        {"Middle/Building._initialTeam=@nobody/Team", "\"@nobody/Team\" refers to no object"},
        {"Middle._initialPoints=5", "--set 'Middle._initialPoints=5': expected OBJECT/Component.field=VALUE"},
        {"Middle/Building._initialPoints=", "expected OBJECT/Component.field=VALUE"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.set);
        const auto [rc, out, e] = run({"--set", c.set});
        EXPECT_EQ(rc, 2);
        EXPECT_THAT(e, HasSubstr(c.message));
        EXPECT_EQ(out, "");
    }
}

// A scene whose components reach their engine while checked (textures of its interface): the settings are
// checked before the run has an engine of its own.
TEST_F(Workbench, SetWorksOnAScenesWithTexturesToo) {
    const auto [code, out, err] = Run(Sim("Arena", {"--seconds", "0.1", "--set", "redBase/Building._initialPoints=5"}));
    ASSERT_EQ(code, 0) << err;
    EXPECT_THAT(out, HasSubstr("building Red Base: Red, 5 points"));
}

TEST_F(Workbench, ABatchWithSetSaysSoInItsReport) {
    const auto [code, out, err] = Run({"sim", "--assets", test::SourceDir() + "/assets", "--scene", "Sandbox", "-q",
                                       "--matches", "2", "--seconds", "5", "--set", "Middle/Building._initialPoints=5",
                                       "--report", File("batch.json")});
    ASSERT_EQ(code, 0) << err;
    EXPECT_EQ(Read(File("batch.json"))["options"]["set"], json::array({"Middle/Building._initialPoints=5"}));
    const auto [bad, out2, err2] = Run({"sim", "--assets", test::SourceDir() + "/assets", "--scene", "Sandbox", "-q",
                                        "--matches", "2", "--set", "Nowhere/Building._initialPoints=5"});
    EXPECT_EQ(bad, 2);
    EXPECT_THAT(err2, HasSubstr("the scene has no object \"Nowhere\""));
}

// With 5 points Middle falls to Red's rope within the 5 s of the recorded Sandbox run; with 30 it holds.
TEST_F(Workbench, SweepPlaysTheBatchOncePerValue) {
    const auto [code, out, err] = Run({"sim", "--assets", test::SourceDir() + "/assets", "--scene", "Sandbox", "-q",
                                       "--input", test::SourceDir() + "/assets/inputs/sandbox.json", "--matches", "2",
                                       "--seconds", "5", "--sweep", "Middle/Building._initialPoints=5,30", "--report",
                                       File("sweep.json")});
    ASSERT_EQ(code, 0) << err;
    EXPECT_THAT(out, HasSubstr("sweep Middle/Building._initialPoints over 2 values"));
    const json doc = Read(File("sweep.json"));
    EXPECT_EQ(doc["schema"], "tetherfront-sweep-report/1");
    EXPECT_EQ(doc["sweep"]["values"], json::array({"5", "30"}));
    ASSERT_EQ(doc["rows"].size(), 2u);
    EXPECT_EQ(doc["rows"][0]["report"]["options"]["set"], json::array({"Middle/Building._initialPoints=5"}));
    EXPECT_EQ(doc["rows"][0]["report"]["statistics"]["captures"]["Red"], 2);
    EXPECT_EQ(doc["rows"][1]["report"]["statistics"]["captures"]["Red"], 0);

    // Every value is checked before the first match.
    const auto [bad, out2, err2] = Run({"sim", "--assets", test::SourceDir() + "/assets", "--scene", "Sandbox", "-q",
                                        "--matches", "2", "--sweep", "Middle/Building._initialPoints=5,oops"});
    EXPECT_EQ(bad, 2);
    EXPECT_THAT(err2, HasSubstr("--set 'Middle/Building._initialPoints=oops':1:1"));
    EXPECT_EQ(out2, "");
}

TEST(SweepValues, ListsAndRanges) {
    struct Case {
        const char* text;
        std::vector<std::string> values;  // empty: refused
        const char* message;
    };
    const Case cases[] = {
        {"A/B.c=1,2,3", {"1", "2", "3"}, ""},
        {"A/B.c=0:10:5", {"0", "5", "10"}, ""},
        {"A/B.c=0:1:0.25", {"0.00", "0.25", "0.50", "0.75", "1.00"}, ""},
        {"A/B.c=0.1:0.3:0.1", {"0.1", "0.2", "0.3"}, ""},
        {"A/B.c=[1,2,0],[3,4,0]", {"[1,2,0]", "[3,4,0]"}, ""},
        {"A/B.c=\"a,b\",@red/Team", {"\"a,b\"", "@red/Team"}, ""},
        {"A/B.c=1,,2", {}, "an empty value in the list"},
        {"A/B.c=5:1:1", {}, "TO must not be less than FROM"},
        {"A/B.c=1:5:0", {}, "the step must be more than 0"},
        {"A/B.c=1:5", {}, "expected FROM:TO:STEP"},
        {"A/B.c=1:x:1", {}, "\"x\" is not a number"},
        {"A/B.c=0:5000:1", {}, "more than 1000 values"},
        {"A/B.c", {}, "expected OBJECT/Component.field=A,B,C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const Sweep s = ParseSweep(c.text);
            EXPECT_EQ(s.setting, "A/B.c");
            EXPECT_EQ(s.values, c.values);
        } catch (const SimError& e) {
            EXPECT_TRUE(c.values.empty()) << e.message;
            EXPECT_THAT(e.message, HasSubstr(c.message));
            EXPECT_EQ(e.exitCode, 2);
        }
    }
}

// Two constructed batches of the same 80 seeds: the player's side (Blue) wins 60 of A and 30 of B, B's
// matches last 10 s longer; Red's wins barely move (10 and 12).
TEST_F(Workbench, CompareSaysWhichDifferencesAreSignificant) {
    auto write = [&](const std::string& name, int playerWins, int redWins, double length, const char* set) {
        BatchResult r;
        for (int i = 0; i < 80; ++i) {
            MatchSummary m;
            m.scene = "Arena";
            m.hasMatch = true;
            m.decided = true;
            m.playerWon = i < playerWins;
            m.winner = m.playerWon ? "Blue" : i < playerWins + redWins ? "Red" : "Green";
            m.length = length + i % 7;
            m.teams = {{"Blue", 1, false}, {"Red", 1, false}, {"Green", 0, false}};
            r.matches.push_back(m);
            r.seeds.push_back(static_cast<std::uint64_t>(i + 1));
        }
        Tally(r);
        BatchOptions o;
        o.sim.scene = "Arena";
        o.sim.sets = {set};
        o.matches = 80;
        std::ofstream(File(name)) << BatchReport(o, r).dump();
    };
    write("a.json", 60, 10, 40.0, "Middle/Building._initialPoints=5");
    write("b.json", 30, 12, 50.0, "Middle/Building._initialPoints=30");
    const auto [code, out, err] = Run({"compare", File("a.json"), File("b.json")});
    ASSERT_EQ(code, 0) << err;
    EXPECT_THAT(out, HasSubstr("set: A [\"Middle/Building._initialPoints=5\"], B [\"Middle/Building._initialPoints=30\"]"));
    // 60/80 against 30/80: z 4.76; 10/80 against 12/80: z 0.46, p 0.646.
    EXPECT_THAT(out, HasSubstr("player's side wins: A 75.0% (64.5-83.2%), B 37.5% (27.7-48.5%); B -37.5 points, p 0.000, significant"));
    EXPECT_THAT(out, HasSubstr("team Red wins: A 12.5% (6.9-21.5%), B 15.0% (8.8-24.4%); B +2.5 points, p 0.646, not significant"));
    EXPECT_THAT(out, HasSubstr("B +10.000 s, p 0.000, significant (rank test)"));

    const auto [same, out2, err2] = Run({"compare", File("a.json"), File("a.json")});
    ASSERT_EQ(same, 0) << err2;
    EXPECT_THAT(out2, HasSubstr("B +0.0 points, p 1.000, not significant"));

    // Different seeds or scenes: refused unless --force.
    std::ofstream(File("c.json")) << [&] {
        json c = Read(File("b.json"));
        c["matches"].erase(c["matches"].size() - 1);
        return c.dump();
    }();
    const auto [refused, out3, err3] = Run({"compare", File("a.json"), File("c.json")});
    EXPECT_EQ(refused, 1);
    EXPECT_THAT(err3, HasSubstr("are of different seeds (80 matches from 1 against 79 from 1); --force"));
    EXPECT_EQ(Run({"compare", File("a.json"), File("c.json"), "--force"}).code, 0);
    std::ofstream(File("bad.json")) << "{}";
    const auto [unread, out4, err4] = Run({"compare", File("a.json"), File("bad.json")});
    EXPECT_EQ(unread, 1);
    EXPECT_THAT(err4, HasSubstr("compare: " + File("bad.json") + ": not a batch report"));
}

// The markers of a run with a retry: each scene start with its attempt, each match's start and decision.
TEST_F(Workbench, TheTraceMarksSceneAndLevelStartsAndTheDecision) {
    const auto [code, out, err] =
        Run(Sim("Level 4", {"--seed", "18", "--reaction", "2", "--aim-noise", "40", "--levels", "3", "--seconds",
                            "900", "--trace", File("run.jsonl")}));
    ASSERT_EQ(code, 0) << err;
    std::vector<std::string> markers;
    std::ifstream in(File("run.jsonl"));
    for (std::string line; std::getline(in, line);) {
        const json j = json::parse(line);
        const std::string event = j["event"];
        if (event == "scene_started" || event == "level_started")
            markers.push_back(fmt::format("{} {} {}", event, j["scene"].get<std::string>(), j["attempt"].get<int>()));
        if (event == "match_ended") markers.push_back(event);
    }
    EXPECT_EQ(markers, (std::vector<std::string>{"scene_started Level 4 1", "level_started Level 4 1", "match_ended",
                                                 "scene_started Level 5 1", "level_started Level 5 1", "match_ended",
                                                 "scene_started Level 5 2", "level_started Level 5 2", "match_ended"}));
}

// At the debug level the autopilot says what it chose and what else it weighed, and plays the same.
TEST_F(Workbench, TheAutopilotsDecisionsAreLoggedAtDebugWithoutChangingTheRun) {
    auto run = [&](spdlog::level::level_enum level, std::vector<std::string>& lines) {
        SimOptions o;
        o.scene = "Level 1";
        // Into Level 2, whose field gives a carried rope more than one place to go.
        o.seconds = 20.0;
        o.assets = test::SourceDir() + "/assets";
        o.dataDir = File("data");
        o.date = "2026-01-05";
        o.autopilot = AutopilotSkill::Normal();
        o.logLevel = level;
        auto sink = std::make_shared<Lines>();
        o.logSinks = {sink};
        HashWatch watch;
        o.observers.push_back(&watch);
        RunSim(o);
        lines = sink->lines;
        return watch.chain;
    };
    std::vector<std::string> debug, info;
    const std::uint64_t debugHash = run(spdlog::level::debug, debug);
    const std::uint64_t infoHash = run(spdlog::level::info, info);
    EXPECT_EQ(debugHash, infoHash);
    std::vector<std::string> decisions;
    for (const std::string& l : debug)
        if (l.starts_with("autopilot: ")) decisions.push_back(l);
    ASSERT_GE(decisions.size(), 3u);
    EXPECT_THAT(decisions, testing::Contains(testing::MatchesRegex(
                               "autopilot: carry the rope to [A-Za-z ]+ \\(cost [0-9.]+ s\\): the cheapest of [0-9]+ "
                               "plans weighed; then .*")));
    for (const std::string& l : info) EXPECT_FALSE(l.starts_with("autopilot: ")) << l;
}

// Every output is checked before the first frame (no summary: nothing was played), with one status.
TEST_F(Workbench, AnOutputThatCannotBeWrittenIsRefusedBeforeTheRun) {
    fs::create_directories(dir / "a folder");
    const std::string missing = "/nonexistent folder/out";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {Sim("Sandbox", {"--report", missing}), "--report: " + missing + ": cannot be written: No such file or directory"},
        {Sim("Sandbox", {"--chart", missing}), "--chart: " + missing + ": cannot be written"},
        {Sim("Sandbox", {"--record", missing}), "--record: " + missing + ": cannot be written"},
        {Sim("Sandbox", {"--trace", missing}), "--trace: " + missing + ": cannot be written"},
        {Sim("Sandbox", {"--hashes", missing}), "--hashes: " + missing + ": cannot be written"},
        {Sim("Sandbox", {"--report", File("a folder")}), "--report: " + File("a folder") + ": cannot be written: it is a folder"},
        {{"sim", "--assets", test::SourceDir() + "/assets", "--scene", "Sandbox", "-q", "--matches", "2", "--report", missing},
         "--report: " + missing + ": cannot be written"},
        {{"soak", "--assets", test::SourceDir() + "/assets", "--scene", "Sandbox", "--quiet", "--data-dir",
          File("data"), "--hashes", missing},
         "--hashes: " + missing + ": cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto [code, out, err] = Run(c.args);
        EXPECT_EQ(code, 1);
        EXPECT_THAT(err, HasSubstr(c.message));
        EXPECT_EQ(out, "") << "the run was played";
    }
}

// A run that does not get to its end (a refused output, a scene that does not load) leaves the files it
// would have written as they were, and no temporary beside them.
TEST_F(Workbench, AnUnfinishedRunLeavesTheOldFilesAsTheyWere) {
    for (const char* name : {"run.jsonl", "run.hashes", "run.hashes.objects"}) std::ofstream(File(name)) << "old\n";
    const auto [code, out, err] = Run(Sim("Sandbox", {"--trace", File("run.jsonl"), "--hashes", File("run.hashes"),
                                                      "--report", "/nonexistent folder/run.json"}));
    EXPECT_EQ(code, 1) << err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "data") left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"run.hashes", "run.hashes.objects", "run.jsonl"}));
    for (const char* name : {"run.jsonl", "run.hashes", "run.hashes.objects"}) {
        std::ifstream in(File(name));
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text, "old\n") << name;
    }

    // A first scene that does not load: the same.
    fs::create_directories(dir / "assets/scenes");
    std::ofstream(dir / "assets/scenes/build.json") << R"({"scenes": [{"name": "Bad", "file": "bad.json"}]})";
    std::ofstream(dir / "assets/scenes/bad.json") << R"({"objects": [{"id": "a", "components": [{"type": "Nope"}]}]})";
    const auto [bad, out3, err3] =
        Run({"sim", "--assets", (dir / "assets").string(), "-q", "--data-dir", File("data"), "--trace",
             File("run.jsonl"), "--hashes", File("run.hashes")});
    EXPECT_EQ(bad, 1) << err3;
    for (const char* name : {"run.jsonl", "run.hashes", "run.hashes.objects"}) {
        std::ifstream in(File(name));
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "old\n") << name;
    }

    // A run that ends puts each in place whole.
    const auto [code2, out2, err2] = Run(Sim("Sandbox", {"--seconds", "1", "--trace", File("run.jsonl"), "--hashes",
                                                         File("run.hashes"), "--report", File("run.json")}));
    ASSERT_EQ(code2, 0) << err2;
    EXPECT_EQ(Read(File("run.json"))["frames"], 60);
    std::ifstream hashes(File("run.hashes"));
    std::string first;
    std::getline(hashes, first);
    EXPECT_THAT(first, testing::MatchesRegex("1 [0-9a-f]{16}"));
}

// Put in place by a rename, an output must not replace what is no plain file: a device stays a device, a
// link stays a link to the file it leads to, which gets the report.
TEST_F(Workbench, AnOutputIsWrittenThroughLinksAndIntoDevices) {
    std::ofstream(File("real.json")) << "old\n";
    fs::create_symlink("real.json", dir / "link.json");
    const auto [code, out, err] = Run(Sim("Sandbox", {"--seconds", "1", "--report", File("link.json"), "--chart",
                                                      "/dev/null"}));
    ASSERT_EQ(code, 0) << err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(Read(File("real.json"))["frames"], 60);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A summary, a hash or a help that cannot reach standard output is a failure, as a file's would be.
TEST_F(Workbench, AStandardOutputThatCannotBeWrittenFailsTheCommand) {
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},
        {"sim", "--help"},
        {"--version"},
        Sim("Sandbox", {"--seconds", "1", "--hash"}),
        {"check", test::SourceDir() + "/assets/scenes/Sandbox.json"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::ostream full(nullptr);  // every write fails, as on /dev/full
        std::ostringstream err;
        EXPECT_EQ(RunCommandLine(args, full, err), 1);
        EXPECT_THAT(err.str(), HasSubstr("standard output: cannot be written"));
    }
}

}  // namespace
}  // namespace tf::app
