// Every lane width of the rope solver plays a match to the same bits as the one-lane loops: frame by
// frame for the recorded Sandbox (whose hash replay_test pins, with the default lanes) and a minute of
// Level 8 with the autopilot, and to the same state digest for the benchmarks' frame level.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>

#include "../../bench/reference_level.h"
#include "app/replay/replay.h"
#include "app/run/sim.h"
#include "platform/io/loader.h"
#include "platform/rope/solver.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
namespace fs = std::filesystem;
using engine::RopeLanes;

struct Played {
    std::string hashes;          // "frame hash" lines, one per frame
    std::uint32_t digest = 0;    // where every particle and body ended
    int width = 0;               // the lanes the solver used
    int ropes = 0;               // the most ropes live at once, so that a run without ropes shows
};

enum class Match { Sandbox, Level8, FrameLevel };

class RopeLanesSameBits : public ::testing::TestWithParam<RopeLanes> {
protected:
    RopeLanesSameBits() { fs::create_directories(dir); }
    ~RopeLanesSameBits() override { fs::remove_all(dir); }

    Played Play(Match match, RopeLanes lanes) const {
        SimOptions o;
        o.seed = 1;
        o.assets = test::SourceDir() + "/assets";
        o.dataDir = (dir / ("data" + std::to_string(static_cast<int>(lanes)))).string();
        o.date = "2026-01-05";
        o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
        std::int64_t frames = 600;
        if (match == Match::Level8) {
            o.scene = "Level 8";
            o.autopilot = AutopilotSkill::Normal();
            frames = 3600;
        } else {
            o.input = test::SourceDir() + "/assets/inputs/sandbox.json";
            if (match == Match::Sandbox) o.scene = "Sandbox";
            if (match == Match::FrameLevel) frames = 1800;
        }
        Played played;
        std::ostringstream hashes;
        HashWatch watch;
        watch.hashes = &hashes;
        // Sets the solver's lanes before the first frame.
        struct SetLanes final : RunObserver {
            RopeLanes lanes;
            int* width;
            SetLanes(RopeLanes l, int* w) : lanes(l), width(w) {}
            void Started(engine::Engine& e) override {
                auto& solver = e.Get<engine::RopeSolver>();
                engine::RopeSolverSettings s = solver.Settings();
                s.lanes = lanes;
                solver.SetSettings(s);
                *width = solver.LaneWidth();
            }
        } setLanes(lanes, &played.width);
        o.observers.push_back(&setLanes);
        o.observers.push_back(&watch);
        std::optional<engine::SceneEntry> scene;
        if (match == Match::FrameLevel) {
            const fs::path file = fs::path(test::SourceDir()) / "bench" / "scenes" / "frame_level.json";
            const fs::path assets = o.assets;
            scene = engine::SceneEntry{"FrameLevel", [file, assets] { engine::io::LoadSceneFile(file, assets); }};
        }
        SimRun run(o, scene);
        for (std::int64_t f = 0; f < frames && run.Frame(); ++f)
            played.ropes = std::max(played.ropes, bench::LiveRopes(run.Engine()));
        played.digest = bench::StateDigest(run.Engine());
        played.hashes = hashes.str();
        return played;
    }

    // The first frame whose line differs, for a message that says where the bits parted.
    static std::string FirstDifference(const std::string& a, const std::string& b) {
        std::istringstream ia(a), ib(b);
        for (int line = 1;; ++line) {
            std::string la, lb;
            const bool more = static_cast<bool>(std::getline(ia, la)) | static_cast<bool>(std::getline(ib, lb));
            if (!more) return "no line";
            if (la != lb) return "line " + std::to_string(line) + ": \"" + la + "\" against \"" + lb + "\"";
        }
    }

    void ExpectSameBits(Match match) {
        const RopeLanes lanes = GetParam();
        const int width = lanes == RopeLanes::Auto ? 0 : static_cast<int>(lanes);
        if (width != 0 && !engine::RopeSolver::HasLanes(width)) {
            GTEST_SKIP() << "this build or processor has no " << width << "-lane path";
        }
        const Played reference = Play(match, RopeLanes::One);
        const Played played = Play(match, lanes);
        ASSERT_EQ(reference.width, 1);
        if (width != 0) {
            ASSERT_EQ(played.width, width) << "the solver fell back to other lanes";
        }
        EXPECT_GT(reference.ropes, 0) << "a match without ropes proves nothing";
        EXPECT_FALSE(reference.hashes.empty());
        EXPECT_TRUE(played.hashes == reference.hashes)
            << played.width << " lanes part from one lane at " << FirstDifference(played.hashes, reference.hashes);
        EXPECT_EQ(played.digest, reference.digest);
    }

    const fs::path dir = fs::temp_directory_path() / ("tf_rope_lanes_" + std::to_string(::getpid()));
};

TEST_P(RopeLanesSameBits, TheRecordedSandbox) { ExpectSameBits(Match::Sandbox); }
TEST_P(RopeLanesSameBits, AMinuteOfLevel8WithTheAutopilot) { ExpectSameBits(Match::Level8); }
TEST_P(RopeLanesSameBits, TheBenchmarksFrameLevel) { ExpectSameBits(Match::FrameLevel); }

INSTANTIATE_TEST_SUITE_P(Widths, RopeLanesSameBits,
                         ::testing::Values(RopeLanes::Four, RopeLanes::Eight, RopeLanes::Auto),
                         [](const ::testing::TestParamInfo<RopeLanes>& info) -> std::string {
                             switch (info.param) {
                                 case RopeLanes::Four: return "Lanes4";
                                 case RopeLanes::Eight: return "Lanes8";
                                 case RopeLanes::Auto: return "LanesAuto";
                                 default: return "Lanes1";
                             }
                         });

}  // namespace
}  // namespace tf::app
