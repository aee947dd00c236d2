// What one frame of a whole level costs, and where it goes. Two levels, both run by the headless runner
// with the Sandbox's recorded player:
// - "level": bench/scenes/frame_level.json, 16 buildings of four sides and neutral on a 4 x 4 grid, 24
//   cables of 48 particles lying on the floor between neighbours, nine standing figures;
// - "sandbox": the Sandbox scene.
// Each run warms up for 3 s of game time (cables settle, the opening moves are made), then measures the
// same 60 s of frames; the counters give the median frame and each phase of the engine's frame profiler
// per frame (phases nest: triggers and the rope solver are part of physics, and the rope solver's event
// handlers count in physics only; the observer's scan after the routines also falls inside tweens).
// `load_ms` is the time from nothing to the end of the first frame, a fresh preference store included;
// `state` is a digest of where ropes and bodies ended, to compare builds.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>

#include "app/scenes.h"
#include "app/sim.h"
#include "platform/io/loader.h"
#include "platform/physics/rigidbody.h"
#include "platform/rope/solver.h"

namespace {

using namespace tf;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kWarmUpFrames = 180;
constexpr std::int64_t kMeasuredFrames = 3600;

namespace fs = std::filesystem;

fs::path AssetsDir() { return fs::path(TF_BENCH_DIR).parent_path() / "assets"; }

// A data directory of the benchmark's own, gone when it ends.
struct TempData {
    fs::path path = fs::temp_directory_path() / ("tf_frame_bench_" + std::to_string(::getpid()));
    TempData() { fs::remove_all(path); }
    ~TempData() { fs::remove_all(path); }
};

app::SimOptions Options(const TempData& data) {
    app::SimOptions o;
    o.seed = 1;
    o.dataDir = data.path.string();
    o.date = "2026-01-05";
    o.assets = AssetsDir().string();
    o.input = (AssetsDir() / "inputs" / "sandbox.json").string();
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    return o;
}

std::unique_ptr<app::SimRun> Start(bool bigLevel, const TempData& data) {
    app::SimOptions o = Options(data);
    if (!bigLevel) {
        o.scene = "Sandbox";
        return std::make_unique<app::SimRun>(o);
    }
    const fs::path file = fs::path(TF_BENCH_DIR) / "scenes" / "frame_level.json";
    const fs::path assets = AssetsDir();
    return std::make_unique<app::SimRun>(
        o, engine::SceneEntry{"FrameLevel", [file, assets] { engine::io::LoadSceneFile(file, assets); }});
}

// A 32-bit digest of where every rope particle and rigid body ended, to tell whether two builds play
// the same match bit for bit (exact in a counter).
double StateDigest(engine::Engine& e) {
    std::uint32_t h = 2166136261u;
    auto mix = [&h](float f) {
        h = (h ^ std::bit_cast<std::uint32_t>(f)) * 16777619u;
    };
    if (auto* solver = e.TryGet<engine::RopeSolver>())
        for (int i = 0; i < solver->ParticleCount(); ++i) {
            const engine::Vector3 p = solver->Position(i);
            mix(p.x), mix(p.y), mix(p.z);
        }
    for (engine::Rigidbody* rb : e.FindObjectsOfType<engine::Rigidbody>()) {
        const engine::Vector3 p = rb->GetTransform().Position();
        mix(p.x), mix(p.y), mix(p.z);
    }
    return static_cast<double>(h);
}

void Frames(benchmark::State& state, bool bigLevel) {
    using engine::FramePhase;
    TempData data;
    const auto loadStart = Clock::now();
    std::unique_ptr<app::SimRun> run = Start(bigLevel, data);
    run->Frame();
    const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - loadStart).count();
    for (std::int64_t i = 1; i < kWarmUpFrames; ++i) run->Frame();

    engine::FrameProfiler& profiler = run->Engine().Profiler();
    profiler.Reset();
    profiler.Enable(true);
    std::vector<double> frameNs;
    frameNs.reserve(static_cast<std::size_t>(kMeasuredFrames));
    for (auto _ : state) {
        const auto t0 = Clock::now();
        run->Frame();
        frameNs.push_back(static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count()));
    }
    profiler.Enable(false);
    state.counters["state"] = StateDigest(run->Engine());

    std::sort(frameNs.begin(), frameNs.end());
    const auto frames = static_cast<double>(frameNs.size());
    state.counters["median_us"] = frameNs[frameNs.size() / 2] / 1000.0;
    state.counters["p90_us"] = frameNs[frameNs.size() * 9 / 10] / 1000.0;
    state.counters["load_ms"] = loadMs;
    const std::pair<const char*, FramePhase> phases[] = {
        {"physics_us", FramePhase::Physics},   {"triggers_us", FramePhase::Triggers},
        {"rope_us", FramePhase::RopeSolver},   {"updates_us", FramePhase::Updates},
        {"routines_us", FramePhase::Routines}, {"tweens_us", FramePhase::Tweens},
        {"observer_us", FramePhase::Observer},
    };
    for (const auto& [name, phase] : phases)
        state.counters[name] = static_cast<double>(profiler.Nanoseconds(phase)) / 1000.0 / frames;
}

void BM_LevelFrame(benchmark::State& state) { Frames(state, true); }
void BM_SandboxFrame(benchmark::State& state) { Frames(state, false); }

BENCHMARK(BM_LevelFrame)->Iterations(kMeasuredFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SandboxFrame)->Iterations(kMeasuredFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
