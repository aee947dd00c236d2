#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>

#include "app/sim.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(Trace, TheRecordedSandboxRunAsOneJsonObjectPerEvent) {
    const fs::path dir = fs::temp_directory_path() / ("tf_trace_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    SimOptions o;
    o.seconds = 60.0;
    o.scene = "Sandbox";
    o.assets = test::SourceDir() + "/assets";
    o.input = test::SourceDir() + "/assets/inputs/sandbox.json";
    o.dataDir = (dir / "data").string();
    o.date = "2026-01-05";
    o.trace = (dir / "run.jsonl").string();
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    const SimResult r = RunSim(o);
    EXPECT_THAT(r.fileErrors, testing::IsEmpty());

    std::ifstream in(o.trace);
    std::vector<std::string> story;
    std::vector<int> middlePoints;
    json captured;
    std::int64_t lastFrame = 0;
    for (std::string line; std::getline(in, line);) {
        const json j = json::parse(line);
        ASSERT_TRUE(j.is_object()) << line;
        const auto frame = j.at("frame").get<std::int64_t>();
        EXPECT_GE(frame, lastFrame) << line;
        EXPECT_NEAR(j.at("time").get<double>(), frame / 60.0, 1e-9) << line;
        lastFrame = frame;
        const std::string event = j.at("event");
        if (event == "building_points_changed") {
            if (j.at("building") == "Middle") middlePoints.push_back(j.at("points"));
            continue;
        }
        story.push_back(event);
        if (event == "building_captured") captured = j;
    }
    EXPECT_THAT(story, testing::ElementsAre("rope_taken", "rope_plugged", "rope_taken", "rope_plugged", "rope_broken",
                                            "rope_gone", "team_lost", "building_captured"));
    EXPECT_EQ(captured.at("building"), "Middle");
    EXPECT_EQ(captured.at("from"), "Neutral");
    EXPECT_EQ(captured.at("to"), "Blue");
    // Middle is drained to its capture, then filled by Blue's rope: each value once, no repeats.
    ASSERT_FALSE(middlePoints.empty());
    for (std::size_t i = 1; i < middlePoints.size(); ++i) EXPECT_NE(middlePoints[i], middlePoints[i - 1]);
    EXPECT_EQ(middlePoints.back(), 60);
    fs::remove_all(dir);
}

TEST(Trace, AFileThatCannotBeWrittenStopsTheRunBeforeItStarts) {
    SimOptions o;
    o.scene = "Sandbox";
    o.assets = test::SourceDir() + "/assets";
    o.trace = "/nonexistent folder/run.jsonl";
    const fs::path data = fs::temp_directory_path() / ("tf_trace_data_" + std::to_string(::getpid()));
    o.dataDir = data.string();
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    try {
        RunSim(o);
        ADD_FAILURE() << "the run started";
    } catch (const SimError& e) {
        EXPECT_EQ(e.message, "--trace: /nonexistent folder/run.jsonl: cannot be written: No such file or directory");
        EXPECT_EQ(e.exitCode, 1);
    }
    fs::remove_all(data);
}

}  // namespace
}  // namespace tf::app
