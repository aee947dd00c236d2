#pragma once
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/common.h>

#include "platform/core/engine.h"

namespace tf::app {

struct SimOptions {
    double seconds = 60.0;
    std::uint64_t seed = 1;
    std::string assets;                  // the assets folder; empty: the source tree's
    std::string scene;                   // a scene of the build list; empty: its first
    std::optional<std::string> dataDir;  // preferences and analytics; none: the user's data directory
    std::string date;                    // YYYY-MM-DD for the whole run; empty: the local date
    std::string input;                   // a recorded input file that steers the player; empty: none
    std::vector<spdlog::sink_ptr> logSinks;  // where the log and the timeline go; empty: standard output
    // Run once the first scene has loaded, after the game's own (tools that watch a run: soak checks).
    std::vector<std::function<void()>> startupHooks;
};

struct SimResult {
    std::int64_t frames = 0;
    double gameSeconds = 0.0;
    double wallSeconds = 0.0;
};

// What stops a run before its first frame (unknown scene, unreadable build list, bad date, a first scene
// that does not load): the message says what and where.
struct SimError {
    std::string message;
    int exitCode = 1;
};

// A headless run set up to its first frame: an engine with the run's services and input, booted on the
// chosen scene, its timeline watching. The engine is current on this thread while the run lives.
class SimRun {
public:
    // Throws SimError when the run cannot start. `scene`, when given, is run in place of the build
    // list's scenes (benchmarks of levels of their own); options.scene must then be empty.
    explicit SimRun(const SimOptions& options, std::optional<engine::SceneEntry> scene = std::nullopt);
    ~SimRun();
    SimRun(const SimRun&) = delete;
    SimRun& operator=(const SimRun&) = delete;

    engine::Engine& Engine() { return *_engine; }
    // One frame of exactly 1/TargetFrameRate() s; false, doing nothing, once the game has quit.
    bool Frame();

private:
    std::unique_ptr<engine::Engine> _engine;
    std::unique_ptr<engine::Engine::Scope> _scope;  // declared after the engine: ends before it
};

// Runs a scene of the build list headless at exactly 1/TargetFrameRate() per frame.
// Throws SimError when the run cannot start.
SimResult RunSim(const SimOptions& options);

}  // namespace tf::app
