/*
 * Plays a game headless from options to result: the types and the build list come first, then an
 * engine is booted and stepped a fixed number of frames.
 */
#include "app/sim.h"

#include <chrono>

#include "app/scenes.h"
#include "app/types.h"
#include "platform/core/core.h"

namespace tf::app {

SimResult RunSim(const SimOptions& options) {
    using Clock = std::chrono::steady_clock;  // the wall clock only measures the run, never steers it
    const auto started = Clock::now();
    RegisterAllTypes();
    auto buildList = BuildList(options.assets.empty() ? DefaultAssetsDir() : std::filesystem::path(options.assets));
    engine::EngineOptions eo;
    eo.seed = options.seed;
    engine::Engine e(eo);
    engine::Engine::Scope scope(e);
    e.SetBuildList(std::move(buildList));
    e.Boot();
    // Adding 0.5 before the cast rounds to the nearest frame: at 60 frames a second, 1.01 s gives
    // 60.6, then 61.1, so 61 frames.
    const auto frames = static_cast<std::int64_t>(options.seconds * e.TargetFrameRate() + 0.5);
    SimResult r;
    for (std::int64_t i = 0; i < frames && !e.IsQuitting(); ++i) {
        e.Frame();
        ++r.frames;
    }
    r.gameSeconds = e.Now();
    e.Quit();
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    return r;
}

}  // namespace tf::app
