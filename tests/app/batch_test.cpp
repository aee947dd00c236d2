#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>

#include "app/batch.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
namespace fs = std::filesystem;

TEST(Batch, EachSeedPlaysAsItsSingleRunDoes) {
    BatchOptions b;
    b.sim.seconds = 60.0;
    b.sim.seed = 7;
    b.sim.scene = "Arena";
    b.sim.assets = test::SourceDir() + "/assets";
    b.sim.date = "2026-01-05";
    b.matches = 4;
    b.jobs = 2;
    const BatchResult r = RunBatch(b);
    ASSERT_EQ(r.matches.size(), 4u);
    EXPECT_EQ(r.seeds, (std::vector<std::uint64_t>{7, 8, 9, 10}));

    const fs::path dir = fs::temp_directory_path() / ("tf_batch_single_" + std::to_string(::getpid()));
    std::vector<double> lengths;
    int wins = 0;
    std::map<std::string, int> captures;
    for (std::size_t i = 0; i < 4; ++i) {
        SimOptions o = b.sim;
        o.seed = r.seeds[i];
        o.dataDir = (dir / std::to_string(i)).string();
        o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
        const MatchSummary single = RunSim(o).summary;
        EXPECT_EQ(FormatSummary(r.matches[i]), FormatSummary(single)) << "seed " << o.seed;
        lengths.push_back(single.length);
        wins += single.decided && single.playerWon;
        for (const auto& t : single.teams) captures[t.team] += t.captures;
    }
    fs::remove_all(dir);
    std::sort(lengths.begin(), lengths.end());
    EXPECT_DOUBLE_EQ(r.medianLength, (lengths[1] + lengths[2]) / 2.0);
    EXPECT_DOUBLE_EQ(r.p90Length, lengths[3]);  // nearest rank: the 4th of 4
    EXPECT_DOUBLE_EQ(r.winRate, wins / 4.0);
    EXPECT_EQ(r.captures, captures);
    EXPECT_FALSE(captures.empty());
}

}  // namespace
}  // namespace tf::app
