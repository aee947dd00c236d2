// What one frame of a whole level costs, and where it goes. Three levels and a family, all run by the
// headless runner:
// - "level": bench/scenes/frame_level.json, 16 buildings of four sides and neutral on a 4 x 4 grid, 24
//   cables of 48 particles lying on the floor between neighbours, nine standing figures, the Sandbox's
//   recorded player;
// - "sandbox": the Sandbox scene with its recorded player;
// - "reference": Level 8, the game's hardest level (four teams, 16 buildings, 12 bots), its player
//   played by the autopilot, measured around the moment when the most ropes are live;
// - "buildings/N": the bench level with N times its buildings (bench/scenes/frame_level_buildings_N.json,
//   the same cables and figures), its player played by the autopilot, measured as the bench level is:
//   the frame should grow no faster than the buildings;
// - "growth/AXIS/N": Level 8 grown N times along one axis (buildings, ropes, figures, bots spread at its
//   density, or all at once: bench/scenes/growth_*.json, written by make_growth_level.py), its player
//   played by the autopilot, measured as the bench level is: the frame should grow no faster than N.
// The first two and the family warm up for 3 s of game time (cables settle, the opening moves are made), then measure
// the same 60 s of frames. The reference level is first played once to find the frame of its match with
// the most live ropes (the first of them), then played again and measured over 60 s centred there, moved
// to start no sooner than 3 s and to end no later than the match where it can. The counters give the median frame and each phase of the engine's
// frame profiler per frame (phases nest: triggers and the rope solver are part of physics, and the rope
// solver's event handlers count in physics only; the observer's scan after the routines also falls
// inside tweens; `input_us` is the input source's fill at each frame's end, the autopilot's looks for the
// reference level, and `input_share` its part of the measured frames' time). `load_ms` is the time from nothing to the end of the first frame, a fresh preference
// store included, and the build of the level's navigation mesh (voxelised afresh, as by the process's
// first load); `state` is a digest of where ropes and bodies ended, to compare builds; `sleeping` is the mean share of live ropes asleep over the measured frames. For
// the reference level `peak_ropes` and `peak_s` say when the ropes peaked, `match_s` how long the match
// was searched (its length, or the whole search), and `peak_mb` is the process's resident memory
// high-water mark from just before the level's load to the end of the window.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>

#include "app/run/scenes.h"
#include "app/run/sim.h"
#include "match/teams.h"
#include "platform/io/loader.h"
#include "platform/nav/nav_cache.h"
#include "platform/nav/nav_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/rope/solver.h"
#include "reference_level.h"

namespace {

using namespace tf;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kWarmUpFrames = 180;
constexpr std::int64_t kMeasuredFrames = 3600;
// How long the reference level is searched for its peak of live ropes: longer than its matches last.
constexpr std::int64_t kPeakSearchFrames = 3 * 60 * 60;

// Buildings: the bench level grown in buildings alone (1x, 2x, 4x, 8x: bench/scenes'
// frame_level_buildings_N.json), played by the autopilot, whose carry search grows with them.
// Growth: Level 8 grown along one axis (bench/scenes' growth_AXIS_N.json), played by the autopilot.
enum class Level { Frame, Sandbox, Reference, Buildings, Growth };
// The growth family's axes, in the order of its first argument.
constexpr const char* kGrowthAxes[] = {"buildings", "ropes", "figures", "bots", "all"};

namespace fs = std::filesystem;

fs::path AssetsDir() { return fs::path(TF_BENCH_DIR).parent_path() / "assets"; }

// A data directory of the benchmark's own, gone when it ends.
struct TempData {
    fs::path path;
    explicit TempData(const std::string& name = "data")
        : path(fs::temp_directory_path() / ("tf_frame_bench_" + std::to_string(::getpid()) + "_" + name)) {
        fs::remove_all(path);
    }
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

std::unique_ptr<app::SimRun> Start(Level level, const TempData& data, int scale = 1, int axis = 0) {
    app::SimOptions o = Options(data);
    if (level == Level::Sandbox) {
        o.scene = "Sandbox";
        return std::make_unique<app::SimRun>(o);
    }
    const fs::path assets = AssetsDir();
    if (level == Level::Reference) {
        o.input.clear();
        o.autopilot = app::AutopilotSkill::Normal();
        const fs::path file = assets / "scenes" / "Level8.json";
        return std::make_unique<app::SimRun>(
            o, engine::SceneEntry{"Level 8", [file, assets] { engine::io::LoadSceneFile(file, assets); }});
    }
    if (level == Level::Buildings || level == Level::Growth) {
        o.input.clear();
        o.autopilot = app::AutopilotSkill::Normal();
    }
    if (level == Level::Growth) {
        const fs::path file = fs::path(TF_BENCH_DIR) / "scenes" /
                              (scale > 1 ? fmt::format("growth_{}_{}.json", kGrowthAxes[axis], scale)
                                         : std::string("growth_1.json"));
        return std::make_unique<app::SimRun>(
            o, engine::SceneEntry{"Growth", [file, assets] { engine::io::LoadSceneFile(file, assets); }});
    }
    const fs::path file =
        fs::path(TF_BENCH_DIR) / "scenes" /
        (level == Level::Buildings && scale > 1 ? "frame_level_buildings_" + std::to_string(scale) + ".json"
                                                : std::string("frame_level.json"));
    return std::make_unique<app::SimRun>(
        o, engine::SceneEntry{"FrameLevel", [file, assets] { engine::io::LoadSceneFile(file, assets); }});
}

using bench::LiveRopes;
using bench::MatchOver;
using bench::Peak;

Peak RopePeak() {
    TempData data;
    std::unique_ptr<app::SimRun> run = Start(Level::Reference, data);
    return bench::RopePeak(*run, kPeakSearchFrames);
}

// The process's resident high-water mark, MB; reset to what is resident now by ResetPeakMemory().
double PeakMemoryMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The digest as a counter (exact in a double).
double StateDigest(engine::Engine& e) { return static_cast<double>(bench::StateDigest(e)); }

void Frames(benchmark::State& state, Level level, int scale = 1, int axis = 0) {
    using engine::FramePhase;
    std::int64_t warmUp = kWarmUpFrames;
    if (level == Level::Reference) {
        const Peak peak = RopePeak();
        warmUp = std::max(kWarmUpFrames, std::min(peak.frame - kMeasuredFrames / 2, peak.end - kMeasuredFrames));
        state.counters["peak_ropes"] = peak.ropes;
        state.counters["peak_s"] = static_cast<double>(peak.frame) / 60.0;
        state.counters["match_s"] = static_cast<double>(peak.end) / 60.0;
    }
    TempData data;
    // A load as the first of the process: the navigation mesh voxelised, not taken from an earlier one.
    engine::NavMeshCache::Shared().Clear();
    ResetPeakMemory();
    const auto loadStart = Clock::now();
    std::unique_ptr<app::SimRun> run = Start(level, data, scale, axis);
    run->Frame();
    // The mesh is built on the first path asked for, which the bots ask only once they start.
    if (auto* nav = run->Engine().TryGet<engine::NavMeshWorld>()) nav->Mesh();
    const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - loadStart).count();
    for (std::int64_t i = 1; i < warmUp; ++i) run->Frame();

    engine::FrameProfiler& profiler = run->Engine().Profiler();
    profiler.Reset();
    profiler.Enable(true);
    std::vector<double> frameNs;
    frameNs.reserve(static_cast<std::size_t>(kMeasuredFrames));
    const auto* solver = run->Engine().TryGet<engine::RopeSolver>();
    double sleeping = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        run->Frame();
        frameNs.push_back(static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count()));
        if (solver && solver->RopeCount() > 0)
            sleeping += static_cast<double>(solver->SleepingRopeCount()) / static_cast<double>(solver->RopeCount());
    }
    profiler.Enable(false);
    state.counters["state"] = StateDigest(run->Engine());
    state.counters["sleeping"] = sleeping / static_cast<double>(frameNs.size());
    if (level == Level::Reference) state.counters["peak_mb"] = PeakMemoryMb();

    std::sort(frameNs.begin(), frameNs.end());
    const auto frames = static_cast<double>(frameNs.size());
    state.counters["median_us"] = frameNs[frameNs.size() / 2] / 1000.0;
    state.counters["p90_us"] = frameNs[frameNs.size() * 9 / 10] / 1000.0;
    state.counters["load_ms"] = loadMs;
    const std::pair<const char*, FramePhase> phases[] = {
        {"physics_us", FramePhase::Physics},   {"triggers_us", FramePhase::Triggers},
        {"rope_us", FramePhase::RopeSolver},   {"updates_us", FramePhase::Updates},
        {"routines_us", FramePhase::Routines}, {"tweens_us", FramePhase::Tweens},
        {"observer_us", FramePhase::Observer}, {"input_us", FramePhase::Input},
    };
    for (const auto& [name, phase] : phases)
        state.counters[name] = static_cast<double>(profiler.Nanoseconds(phase)) / 1000.0 / frames;
    // What the input source (for the reference level the autopilot) takes of the measured frames' time.
    double totalNs = 0.0;
    for (const double ns : frameNs) totalNs += ns;
    if (totalNs > 0.0)
        state.counters["input_share"] = static_cast<double>(profiler.Nanoseconds(FramePhase::Input)) / totalNs;
}

// Level 8 from nothing to the end of its first frame with its navigation mesh built, as a run of the
// game starts it: a fresh process (the process's mesh cache empty) and a fresh data folder, which holds
// the mesh file an earlier run left when `kept_mesh` is 1 (only that file: the preferences are fresh
// either way). The time is each load's own; `median_ms` is their median.
void BM_ReferenceLoad(benchmark::State& state) {
    const bool kept = state.range(0) != 0;
    TempData earlier("earlier");
    if (kept) {
        engine::NavMeshCache::Shared().Clear();
        std::unique_ptr<app::SimRun> run = Start(Level::Reference, earlier);
        run->Frame();
        if (auto* nav = run->Engine().TryGet<engine::NavMeshWorld>()) nav->Mesh();
    }
    const fs::path meshes = earlier.path / "navmesh";
    std::vector<double> ms;
    for (auto _ : state) {
        TempData data;
        fs::create_directories(data.path);
        std::error_code ec;
        if (kept && fs::exists(meshes, ec)) fs::copy(meshes, data.path / "navmesh", fs::copy_options::recursive, ec);
        engine::NavMeshCache::Shared().Clear();
        const auto t0 = Clock::now();
        std::unique_ptr<app::SimRun> run = Start(Level::Reference, data);
        run->Frame();
        if (auto* nav = run->Engine().TryGet<engine::NavMeshWorld>()) nav->Mesh();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000.0);
        run.reset();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["kept_mesh_file"] = fs::exists(meshes) ? 1.0 : 0.0;
}
BENCHMARK(BM_ReferenceLoad)->ArgName("kept_mesh")->Arg(0)->Arg(1)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LevelFrame(benchmark::State& state) { Frames(state, Level::Frame); }
void BM_SandboxFrame(benchmark::State& state) { Frames(state, Level::Sandbox); }
void BM_ReferenceFrame(benchmark::State& state) { Frames(state, Level::Reference); }

BENCHMARK(BM_LevelFrame)->Iterations(kMeasuredFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SandboxFrame)->Iterations(kMeasuredFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceFrame)->Iterations(kMeasuredFrames)->Unit(benchmark::kMicrosecond);
void BM_BuildingsFrame(benchmark::State& state) {
    Frames(state, Level::Buildings, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_BuildingsFrame)
    ->ArgName("scale")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(kMeasuredFrames)
    ->Unit(benchmark::kMicrosecond);

void BM_GrowthFrame(benchmark::State& state) {
    const auto axis = static_cast<int>(state.range(0));
    state.SetLabel(kGrowthAxes[axis]);
    Frames(state, Level::Growth, static_cast<int>(state.range(1)), axis);
}
BENCHMARK(BM_GrowthFrame)
    ->ArgNames({"axis", "scale"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2, 4, 8}})
    ->Iterations(kMeasuredFrames)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
