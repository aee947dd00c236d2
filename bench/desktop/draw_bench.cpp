// Frame cost of drawing the Sandbox in the window. Needs a display: run under `xvfb-run -a` for the
// software renderer. Each iteration waits for the device (glFinish), so the time is the whole draw.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <epoxy/gl.h>
#include <spdlog/sinks/null_sink.h>

#include "app/desktop/session.h"
#include "platform/core/engine.h"

namespace {
using tf::desktop::PlayOptions;
using tf::desktop::PlaySession;

std::unique_ptr<PlaySession> Open(int width, int height) {
    PlayOptions o;
    const char* src = std::getenv("TF_SOURCE_DIR");
    o.assets = std::string(src ? src : ".") + "/assets";
    o.scene = "Sandbox";
    o.input = o.assets + "/inputs/sandbox.json";
    o.dataDir = (std::filesystem::temp_directory_path() / "tf_draw_bench").string();
    o.date = "2024-05-01";
    o.seed = 1;
    o.width = width;
    o.height = height;
    o.frames = 1;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    auto s = std::make_unique<PlaySession>(o);
    // Four seconds in: ropes out, the figure carrying one.
    for (int i = 0; i < 240; ++i) s->Step(1.0 / 60.0);
    return s;
}

void BM_DrawSandbox(benchmark::State& state) {
    auto s = Open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    tf::desktop::DrawStats stats;
    for (auto _ : state) {
        stats = s->Render();
        glFinish();
    }
    state.counters["drawCalls"] = stats.drawCalls;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawSandbox)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepAndDrawSandbox(benchmark::State& state) {
    auto s = Open(540, 960);
    for (auto _ : state) {
        s->Step(1.0 / 60.0);
        s->Render();
        s->Present();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepAndDrawSandbox)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
