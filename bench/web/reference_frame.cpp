// The reference level's frame, as bench/frame_bench.cpp measures it ("reference"), in a program with no
// benchmark library, so that the same source builds natively and for wasm (run by node): Level 8 with the
// autopilot in the player's place, seed 1, played once to find the frame of its match with the most live
// ropes, then played again and timed frame by frame over 60 s of game time centred there. Prints the
// median and 90th-percentile frame, and a digest of where ropes and bodies ended, which must agree
// between the builds for the two timings to be of the same match.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <spdlog/sinks/null_sink.h>

#include "../reference_level.h"
#include "app/run/sim.h"
#include "platform/io/loader.h"

namespace {

using namespace tf;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kWarmUpFrames = 180;
constexpr std::int64_t kMeasuredFrames = 3600;
constexpr std::int64_t kPeakSearchFrames = 3 * 60 * 60;

std::unique_ptr<app::SimRun> Start(const fs::path& assets) {
    app::SimOptions o;
    o.seed = 1;
    o.date = "2026-01-05";
    o.assets = assets.string();
    o.dataDir = (fs::temp_directory_path() / "tf_reference_frame").string();
    o.dataInMemory = true;
    o.stopOnSignals = false;
    o.autopilot = app::AutopilotSkill::Normal();
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    const fs::path file = assets / "scenes" / "Level8.json";
    return std::make_unique<app::SimRun>(
        o, engine::SceneEntry{"Level 8", [file, assets] { engine::io::LoadSceneFile(file, assets); }});
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path assets = argc > 1 ? fs::path(argv[1]) : fs::path(TF_BENCH_ASSETS);
    try {
        bench::Peak peak;
        {
            auto run = Start(assets);
            peak = bench::RopePeak(*run, kPeakSearchFrames);
        }
        const std::int64_t peakFrame = peak.frame, end = peak.end;
        const int peakRopes = peak.ropes;
        const std::int64_t warmUp =
            std::max(kWarmUpFrames, std::min(peakFrame - kMeasuredFrames / 2, end - kMeasuredFrames));
        auto run = Start(assets);
        for (std::int64_t i = 0; i < warmUp; ++i) run->Frame();
        std::vector<double> us;
        us.reserve(kMeasuredFrames);
        for (std::int64_t i = 0; i < kMeasuredFrames; ++i) {
            const auto t0 = Clock::now();
            run->Frame();
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        const std::uint32_t digest = bench::StateDigest(run->Engine());
        std::sort(us.begin(), us.end());
        std::printf("median_us %.1f\np90_us %.1f\nframes %lld\npeak_ropes %d\npeak_s %.2f\nstate %08x\n",
                    us[us.size() / 2], us[us.size() * 9 / 10], static_cast<long long>(us.size()), peakRopes,
                    static_cast<double>(peakFrame) / 60.0, digest);
        return 0;
    } catch (const app::SimError& e) {
        std::fprintf(stderr, "reference_frame: %s\n", e.message.c_str());
        return 1;
    }
}
