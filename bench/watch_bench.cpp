// What watching a run costs a frame: Level 8 played by the autopilot (seed 1), warmed up for 10 s of game
// time, then 30 s of frames measured with nothing watching, with the per-frame hash, with the hash and the
// per-object digests of `--hashes`, and with the soak's checks (hash, invariants, stall watch), all read
// from one description of the game state a frame.
#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>

#include "app/replay/replay.h"
#include "app/replay/state.h"
#include "app/run/sim.h"
#include "app/tools/soak.h"

namespace {

using namespace tf;
namespace fs = std::filesystem;

constexpr std::int64_t kWarmUpFrames = 600;
constexpr std::int64_t kMeasuredFrames = 1800;

enum class Watch { None, Hash, HashAndObjects, Soak };

// Swallows what it is given, as a file would take it.
class NullBuffer final : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class SoakChecks final : public app::RunObserver {
public:
    bool ReadsState() const override { return true; }
    void ReadState(engine::Engine& e, const app::GameState& state) override {
        benchmark::DoNotOptimize(state.FrameHash());
        benchmark::DoNotOptimize(app::CheckMatchInvariants(e, state));
        benchmark::DoNotOptimize(_stall.Check(e, state));
    }

private:
    app::MatchStallWatch _stall;
};

void BM_WatchedFrame(benchmark::State& state) {
    const auto watch = static_cast<Watch>(state.range(0));
    const fs::path data = fs::temp_directory_path() / ("tf_watch_bench_" + std::to_string(::getpid()));
    fs::remove_all(data);
    NullBuffer sink;
    std::ostream null(&sink);
    app::HashWatch hashes;
    SoakChecks soak;
    app::SimOptions o;
    o.seed = 1;
    o.scene = "Level 8";
    o.assets = (fs::path(TF_BENCH_DIR).parent_path() / "assets").string();
    o.dataDir = data.string();
    o.date = "2026-01-05";
    o.autopilot = app::AutopilotSkill::Normal();
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    if (watch == Watch::Hash || watch == Watch::HashAndObjects) {
        hashes.hashes = &null;
        if (watch == Watch::HashAndObjects) hashes.objects = &null;
        o.observers.push_back(&hashes);
    }
    if (watch == Watch::Soak) o.observers.push_back(&soak);
    {
        app::SimRun run(o);
        for (std::int64_t i = 0; i < kWarmUpFrames; ++i) run.Frame();
        for (auto _ : state) run.Frame();
        run.Engine().Quit();
    }
    fs::remove_all(data);
}
BENCHMARK(BM_WatchedFrame)
    ->ArgName("watch")
    ->Arg(static_cast<int>(Watch::None))
    ->Arg(static_cast<int>(Watch::Hash))
    ->Arg(static_cast<int>(Watch::HashAndObjects))
    ->Arg(static_cast<int>(Watch::Soak))
    ->Iterations(kMeasuredFrames)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
