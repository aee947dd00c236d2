// The window's controls under a virtual display: the seed a play takes, the keys, the view of the figure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/null_sink.h>

#include "app/desktop/session.h"
#include "platform/core/engine.h"
#include "platform/ui/input.h"
#include "player/player.h"

namespace tf::desktop {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string Source() {
    const char* d = std::getenv("TF_SOURCE_DIR");
    return d ? d : ".";
}

class TempDir {
public:
    TempDir() : _path(fs::temp_directory_path() / ("tf_control_" + std::to_string(std::random_device{}()))) {
        fs::create_directories(_path);
    }
    ~TempDir() { fs::remove_all(_path); }
    const fs::path& Path() const { return _path; }

private:
    fs::path _path;
};

PlayOptions Options(const TempDir& data, const std::string& scene) {
    PlayOptions o;
    o.assets = Source() + "/assets";
    o.scene = scene;
    o.dataDir = data.Path().string();
    o.date = "2024-05-01";
    o.seed = 1;
    o.width = 540;
    o.height = 960;
    o.frames = 1;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    return o;
}

void StepFrames(PlaySession& s, int frames) {
    for (int i = 0; i < frames; ++i) {
        s.PollEvents();
        s.Step(1.0 / 60.0);
    }
}

// The "seed" of every line of the analytics file, in order; 0 for a line without one.
std::vector<std::uint64_t> AnalyticsSeeds(const fs::path& dataDir) {
    std::vector<std::uint64_t> out;
    std::ifstream in(dataDir / "analytics.jsonl");
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line);
        out.push_back(j.contains("seed") ? j["seed"].get<std::uint64_t>() : 0);
    }
    return out;
}

TEST(PlaySeed, WithoutASeedEachPlayDrawsItsOwnAndSaysItOnStandardErrorAndInTheAnalytics) {
    EXPECT_EQ(ChooseSeed(42), 42u);
    EXPECT_EQ(ChooseSeed(0), 0u);

    TempDir data;
    std::vector<std::uint64_t> seeds;
    for (int play = 0; play < 2; ++play) {
        PlayOptions o = Options(data, "Level 1");
        o.seed.reset();
        testing::internal::CaptureStderr();
        std::uint64_t seed = 0;
        {
            PlaySession s(o);
            StepFrames(s, 1);
            s.Quit();
            seed = s.Seed();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr(fmt::format("seed {} (--seed {} plays this match again)", seed, seed)));
        seeds.push_back(seed);
    }
    EXPECT_NE(seeds[0], seeds[1]);

    // Asked for, the seed is the one taken.
    PlayOptions o = Options(data, "Level 1");
    o.seed = 12345678901234ull;
    {
        PlaySession s(o);
        EXPECT_EQ(s.Seed(), 12345678901234ull);
        StepFrames(s, 1);
        s.Quit();
    }
    // Every record of each play carries that play's seed, in the order the plays ran.
    const std::vector<std::uint64_t> lines = AnalyticsSeeds(data.Path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), seeds[0]);
    EXPECT_EQ(lines.back(), 12345678901234ull);
    std::vector<std::uint64_t> runs;
    for (std::uint64_t s : lines)
        if (runs.empty() || runs.back() != s) runs.push_back(s);
    EXPECT_EQ(runs, (std::vector<std::uint64_t>{seeds[0], seeds[1], 12345678901234ull}));
}

}  // namespace
}  // namespace tf::desktop
