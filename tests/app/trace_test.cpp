#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "app/outputs/report.h"
#include "app/run/sim.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The recorded Sandbox run, 60 s, in a scratch folder of its own.
class SandboxFiles : public ::testing::Test {
protected:
    SandboxFiles() {
        // A folder left by an earlier process with the same id would mix old files with new ones.
        // Tests in one process share this path too, and the destructor empties it between them.
        fs::remove_all(dir);
        fs::create_directories(dir);
        o.seconds = 60.0;
        o.scene = "Sandbox";
        o.assets = test::SourceDir() + "/assets";
        o.input = test::SourceDir() + "/assets/inputs/sandbox.json";
        o.dataDir = (dir / "data").string();
        o.date = "2026-01-05";
        o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    }
    ~SandboxFiles() override { fs::remove_all(dir); }
    // For runs that should finish normally: any error in writing the requested files fails the
    // test here, before their contents are read.
    void Run() {
        const SimResult r = RunSim(o);
        EXPECT_THAT(r.fileErrors, testing::IsEmpty());
    }
    const fs::path dir = fs::temp_directory_path() / ("tf_sandbox_files_" + std::to_string(::getpid()));
    SimOptions o;
};

TEST_F(SandboxFiles, TheTraceHasOneJsonObjectPerEvent) {
    o.trace = (dir / "run.jsonl").string();
    Run();

    std::ifstream in(o.trace);
    std::vector<std::string> story;
    std::vector<int> middlePoints;
    std::map<std::string, double> teamPoints;  // the last told
    json captured;
    std::int64_t lastFrame = 0;
    for (std::string line; std::getline(in, line);) {
        const json j = json::parse(line);
        ASSERT_TRUE(j.is_object()) << line;
        const auto frame = j.at("frame").get<std::int64_t>();
        EXPECT_GE(frame, lastFrame) << line;
        EXPECT_NEAR(j.at("time").get<double>(), frame / 60.0, 0.0005 + 1e-9) << line;  // to the millisecond
        lastFrame = frame;
        const std::string event = j.at("event");
        if (event == "building_points_changed") {
            if (j.at("building") == "Middle") middlePoints.push_back(j.at("points"));
            continue;
        }
        if (event == "points_changed") {
            teamPoints[j.at("team")] = j.at("points");
            continue;
        }
        story.push_back(event);
        if (event == "building_captured") captured = j;
    }
    EXPECT_THAT(story, testing::ElementsAre("scene_started", "level_started", "rope_taken", "rope_plugged",
                                            "rope_taken", "rope_plugged", "rope_broken", "rope_gone", "team_lost",
                                            "building_shown", "building_captured"));
    EXPECT_EQ(captured.at("building"), "Middle");
    EXPECT_EQ(captured.at("from"), "Neutral");
    EXPECT_EQ(captured.at("to"), "Blue");
    // Middle is drained to its capture, then filled by Blue's rope: each value once, no repeats.
    ASSERT_FALSE(middlePoints.empty());
    for (std::size_t i = 1; i < middlePoints.size(); ++i) EXPECT_NE(middlePoints[i], middlePoints[i - 1]);
    EXPECT_EQ(middlePoints.back(), 60);
    EXPECT_EQ(teamPoints, (std::map<std::string, double>{{"Blue", 70.0}, {"Red", 10.0}}));
}

TEST_F(SandboxFiles, TheReportHoldsTheLevelItsResultPointsEachSecondAndEvents) {
    o.report = (dir / "run.json").string();
    o.trace = (dir / "run.jsonl").string();
    Run();
    const json doc = json::parse(std::ifstream(o.report));
    EXPECT_EQ(doc.at("schema"), "tetherfront-run-report/2");
    EXPECT_EQ(doc.at("frames"), 3600);
    EXPECT_EQ(doc.at("stopped"), false);
    ASSERT_EQ(doc.at("levels").size(), 1u);
    const json& level = doc["levels"][0];
    EXPECT_EQ(level.at("scene"), "Sandbox");
    EXPECT_EQ(level.at("result"), json::parse(R"({"decided": false, "winner": null, "player_won": null})"));
    EXPECT_NEAR(level.at("duration").get<double>(), 60.0, 1e-6);
    ASSERT_EQ(level.at("seconds").size(), 61u);  // 0 to 60
    EXPECT_EQ(level["seconds"][60], 60);
    ASSERT_EQ(level.at("teams").size(), 2u);
    const json& blue = level["teams"][0];
    EXPECT_EQ(blue.at("name"), "Blue");
    EXPECT_EQ(blue.at("captures"), 1);
    ASSERT_EQ(blue.at("points").size(), 61u);
    EXPECT_EQ(blue["points"][0], 10);   // Home alone
    EXPECT_EQ(blue["points"][60], 70);  // Home and a full Middle
    EXPECT_EQ(level["teams"][1].at("captures"), 0);
    EXPECT_EQ(level.at("buildings").size(), 3u);

    // The events are the trace's, but for the changes of points, which the samples stand for, and the
    // starts, which the level's scene, attempt and start tell.
    std::vector<json> traced;
    std::ifstream in(o.trace);
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line);
        if (j["event"] != "building_points_changed" && j["event"] != "points_changed" &&
            j["event"] != "scene_started" && j["event"] != "level_started")
            traced.push_back(j);
    }
    EXPECT_EQ(level.at("events"), json(traced));
}

// Capture counts alone hide a building that flips back and forth; the time held and the changes of hands
// tell it. In the Sandbox, Blue takes the neutral Middle at 12.3 s and keeps it.
TEST_F(SandboxFiles, TheReportTellsHowLongEachTeamHeldEachBuilding) {
    o.report = (dir / "run.json").string();
    Run();
    const json level = json::parse(std::ifstream(o.report))["levels"][0];
    const json expected = json::parse(R"([
        {"building": "Home", "first_holder": "Blue", "seconds_held": {"Blue": 60.0}, "changes_of_hands": 0,
         "retakes_within_1s": 0},
        {"building": "Middle", "first_holder": "Neutral", "seconds_held": {"Blue": 47.7, "Neutral": 12.3},
         "changes_of_hands": 1, "retakes_within_1s": 0},
        {"building": "Far", "first_holder": "Red", "seconds_held": {"Red": 60.0}, "changes_of_hands": 0,
         "retakes_within_1s": 0}])");
    EXPECT_EQ(level.at("holding"), expected);
    const json& blue = level["teams"][0];
    ASSERT_EQ(blue.at("buildings_held").size(), 61u);
    EXPECT_EQ(blue["buildings_held"][12], 1);  // Home
    EXPECT_EQ(blue["buildings_held"][13], 2);  // and Middle
    EXPECT_EQ(level["teams"][1]["buildings_held"][60], 1);
}

// Raises SIGINT in the process at the first timeline line, as a Ctrl-C during that frame would.
class InterruptAtFirstLine final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg&) override {
        // raise runs the handler before it returns, so the signal is already noted when the frame
        // goes on. The flag keeps later lines from raising it again.
        if (!_raised) std::raise(SIGINT);
        _raised = true;
    }
    void flush_() override {}

private:
    bool _raised = false;
};

TEST_F(SandboxFiles, SigintStopsAtTheEndOfTheFrameAndTheSummaryAndReportAreStillMade) {
    o.report = (dir / "run.json").string();
    // Replaces the fixture's null sink instead of joining it.
    o.logSinks = {std::make_shared<InterruptAtFirstLine>()};
    // RunSim is called directly because Run() keeps its result to itself, and the stop signal and
    // frame count are needed here.
    const SimResult r = RunSim(o);
    EXPECT_EQ(r.stopSignal, SIGINT);
    EXPECT_EQ(r.frames, 1);  // the Red figure takes its rope in the first frame
    EXPECT_TRUE(r.summary.stopped);
    // One frame is 1/60 s, 0.01667, printed as 0.017.
    EXPECT_THAT(FormatSummary(r.summary), testing::HasSubstr("after 0.017 s of game time (stopped)\n"));
    const json doc = json::parse(std::ifstream(o.report));
    EXPECT_EQ(doc.at("stopped"), true);
    EXPECT_EQ(doc.at("frames"), 1);
    EXPECT_EQ(doc["levels"][0]["events"].size(), 1u);
}

TEST(SandboxFilesRefused, ATraceThatCannotBeWrittenStopsTheRunBeforeItStarts) {
    SimOptions o;
    o.scene = "Sandbox";
    o.assets = test::SourceDir() + "/assets";
    // The parent folder does not exist, so opening the file fails whatever rights the user has.
    o.trace = "/nonexistent folder/run.jsonl";
    const fs::path data = fs::temp_directory_path() / ("tf_trace_data_" + std::to_string(::getpid()));
    o.dataDir = data.string();
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    try {
        RunSim(o);
        // Reached only if RunSim returns without throwing; an exception of another type would
        // escape the catch and fail the test as well.
        ADD_FAILURE() << "the run started";
    } catch (const SimError& e) {
        EXPECT_EQ(e.message,
                  "--trace: /nonexistent folder/run.jsonl: cannot be written: No such file or directory");
        EXPECT_EQ(e.exitCode, 1);
    }
    fs::remove_all(data);
}

}  // namespace
}  // namespace tf::app

namespace tf::app {
namespace {

// A building taken back within a second counts as a retake; one taken back later, or by a third side, does
// not. Time held runs from its first holder to the match's end, and stops there.
TEST(ReportHolding, RetakesWithinASecondAndTimeHeldUpToTheEnd) {
    test::TestEngine e;
    e.LoadScene([] {});
    SimOptions o;
    RunReport report(o);
    auto capture = [&](const char* from, const char* to) {
        report.OnEvent(*e, "building_captured", {{"building", "Mill"}, {"from", from}, {"to", to}});
    };
    e.Seconds(2.0);
    capture("Neutral", "Blue");  // 2.0: first seen here, so Neutral held it from 2.0
    e.Seconds(0.5);
    capture("Blue", "Red");      // 2.5
    e.Seconds(0.5);
    capture("Red", "Blue");      // 3.0: taken back 0.5 s after it was lost: a retake
    e.Seconds(2.0);
    capture("Blue", "Red");      // 5.0: 2 s on, no retake
    e.Seconds(0.5);
    capture("Red", "Green");     // 5.5: a third side, no retake
    e.Seconds(1.0);
    report.OnEvent(*e, "match_ended", {{"winner", "Green"}, {"player_won", false}});  // 6.5
    e.Seconds(3.0);
    capture("Green", "Blue");    // 9.5: after the end, not counted

    MatchSummary summary;
    const nlohmann::ordered_json doc = report.Finish(summary, e->FrameCount(), e->Now());
    ASSERT_EQ(doc["levels"].size(), 1u);
    const nlohmann::ordered_json& h = doc["levels"][0]["holding"][0];
    EXPECT_EQ(h["building"], "Mill");
    EXPECT_EQ(h["first_holder"], "Neutral");
    EXPECT_EQ(h["changes_of_hands"], 5);
    EXPECT_EQ(h["retakes_within_1s"], 1);
    EXPECT_EQ(h["seconds_held"], nlohmann::ordered_json::parse(
                                     R"({"Blue": 2.5, "Green": 1.0, "Neutral": 0.0, "Red": 1.0})"));
}

}  // namespace
}  // namespace tf::app
