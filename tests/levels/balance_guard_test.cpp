// A reduced balance guard: a few seeds of every level at normal skill, and each level left alone. The full
// table (scripts/balance, docs/balance.md) stays out of the test run; this only catches a level that can no
// longer be won, can no longer be lost, or no longer ends.
#include <memory>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "app/autopilot/autopilot.h"
#include "app/run/sim.h"
#include "platform/services/temp_dir.h"
#include "support/test_engine.h"

namespace tf {
namespace {

struct Attempt {
    bool decided = false;
    bool won = false;
    bool stalemate = false;
    double length = 0.0;
};

Attempt Play(const std::string& level, std::uint64_t seed, std::optional<app::AutopilotSkill> skill) {
    test::TempDir data;
    std::ostringstream timeline;
    app::SimOptions o;
    o.assets = test::SourceDir() + "/assets";
    o.scene = level;
    o.seed = seed;
    o.dataDir = data.Path().string();
    o.date = "2026-01-05";
    o.logSinks = {std::make_shared<spdlog::sinks::ostream_sink_mt>(timeline)};
    o.autopilot = skill;
    o.untilMatchEnds = true;
    o.seconds = 600.0;
    const app::SimResult result = app::RunSim(o);
    return {result.summary.decided, result.summary.playerWon,
            timeline.str().find("] stalemate: ") != std::string::npos, result.summary.length};
}

class BalanceGuard : public ::testing::TestWithParam<const char*> {};

TEST_P(BalanceGuard, TheLevelIsWonByNormalSkillLostWhenLeftAloneAndAlwaysEnds) {
    const std::string level = GetParam();
    int won = 0;
    for (const std::uint64_t seed : {1, 2, 3}) {
        const Attempt a = Play(level, seed, app::AutopilotSkill::Normal());
        EXPECT_TRUE(a.decided) << "seed " << seed << ": no end in 600 s";
        EXPECT_FALSE(a.stalemate) << "seed " << seed << ": the stuck-match rule ended it at " << a.length << " s";
        won += a.won ? 1 : 0;
    }
    EXPECT_GE(won, 1) << "normal skill won none of seeds 1-3";

    const Attempt alone = Play(level, 1, std::nullopt);
    EXPECT_TRUE(alone.decided) << "left alone, no end in 600 s";
    EXPECT_FALSE(alone.won) << "left alone, the player's side still won";
}

// The game from the loader at normal skill: every level is passed, retries included, within the hour that
// scripts/balance gives a whole game, and no attempt ends through the stuck-match rule. It fails when a
// level freezes only after another level's end (the autopilot's and the figures' state from earlier levels
// is what the single-level runs above never see).
TEST(BalanceGuardGame, TheWholeGameIsFinishedAtNormalSkill) {
    test::TempDir data;
    std::ostringstream timeline;
    app::SimOptions o;
    o.assets = test::SourceDir() + "/assets";
    o.seed = 1;
    o.dataDir = data.Path().string();
    o.date = "2026-01-05";
    o.logSinks = {std::make_shared<spdlog::sinks::ostream_sink_mt>(timeline)};
    o.autopilot = app::AutopilotSkill::Normal();
    o.seconds = app::kWholeGameSeconds;
    o.untilLastLevelWon = true;
    const app::SimResult result = app::RunSim(o);
    EXPECT_TRUE(result.lastLevelWon) << "not finished in " << result.gameSeconds << " s, after "
                                     << result.levelsPlayed << " level attempts";
    EXPECT_EQ(timeline.str().find("] stalemate: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Levels, BalanceGuard,
                         ::testing::Values("Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6",
                                           "Level 7", "Level 8"),
                         [](const auto& info) { return fmt::format("Level{}", info.index + 1); });

}  // namespace
}  // namespace tf
