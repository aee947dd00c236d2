#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

#include <nlohmann/json.hpp>

#include "app/autopilot/autopilot.h"
#include "app/outputs/summary.h"
#include "app/run/observer.h"
#include "platform/core/engine.h"
#include "platform/services/services.h"

namespace tf::app {

struct LineContext;
class TraceWriter;
class RunReport;
class RecordingInput;
class OutputFile;

struct SimOptions {
    double seconds = 60.0;
    std::uint64_t seed = 1;
    std::string assets;                  // the assets folder; empty: the source tree's
    std::string scene;                   // a scene of the build list; empty: its first
    std::optional<std::string> dataDir;  // preferences and analytics; none: the user's data directory
    bool dataInMemory = false;  // preferences in memory only, analytics unwritten (dataDir is still made)
    std::string date;                    // YYYY-MM-DD for the whole run; empty: the local date
    std::string input;                   // a recorded input file that steers the player; empty: none
    // OBJECT/Component.field=VALUE settings in place of the start scene's own, at each load of it (--set).
    std::vector<std::string> sets;
    // Where the log and the timeline go; empty: the timeline on standard output, warnings and errors on
    // standard error.
    std::vector<spdlog::sink_ptr> logSinks;
    spdlog::level::level_enum logLevel = spdlog::level::info;  // the least level written
    bool progress = false;  // a progress line on standard error when it is a terminal
    std::string trace;      // a JSON Lines file of every game event; empty: none
    std::string report;     // a JSON report of the run's levels; empty: none
    std::string chart;      // an SVG of each team's points over time, from the report's samples; empty: none
    bool stopOnSignals = true;  // SIGINT/SIGTERM end the run; off for runs on worker threads
    std::string record;     // where the run's input goes as a recorded-input file; empty: nowhere
    // Watch the run (not owned; they outlive it). A batch hands the same ones to every match, on several
    // threads at once.
    std::vector<RunObserver*> observers;
    // Plays the player's figure when no input file is given; none: nobody steers.
    std::optional<AutopilotSkill> autopilot;
    // Ends the run once this many levels have been played; 0: no such end. A level is played when its end
    // screen's button has loaded the next scene (or the same one again).
    int levels = 0;
    // Ends the run once the last level of the game's level list (of those the build list holds) has been
    // won; `seconds` still bounds it.
    bool untilLastLevelWon = false;
    // Ends the run in the frame its first match ends (an end screen is due): a batch's match is one level,
    // whatever the autopilot's NEXT would load afterwards.
    bool untilMatchEnds = false;
};

// While one lives, SIGINT and SIGTERM only ask the run to stop (at the end of a frame, or of the matches
// under way); the handlers before are put back after it.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // The signal that asked, 0 while none has.
    static int Asked();

private:
    void (*_int)(int);
    void (*_term)(int);
};

// The game-time bound of a run that plays until the last level is won.
inline constexpr double kWholeGameSeconds = 3600.0;

// The longest run the command line accepts, in game seconds: about eleven and a half days, 60 million
// frames, far past any match and still an exact frame count.
inline constexpr double kMaxSimSeconds = 1e6;

struct SimResult {
    std::int64_t frames = 0;
    double gameSeconds = 0.0;
    double wallSeconds = 0.0;
    MatchSummary summary;
    int stopSignal = 0;                   // the signal that stopped the run early; 0: it ran its time
    int levelsPlayed = 0;
    bool lastLevelWon = false;            // the last level of the level list was won
    std::vector<std::string> fileErrors;  // output files that could not be finished, with why
};

// What stops a run before its first frame (unknown scene, unreadable build list, bad date, a first scene
// that does not load): the message says what and where.
struct SimError {
    std::string message;
    int exitCode = 1;
};

// What every front end settles before it makes its engine: the assets folder, the build list, the scene to
// start with and the services of the run. Throws SimError saying what is wrong.
struct RunSetup {
    std::filesystem::path assets;
    std::vector<engine::SceneEntry> buildList;
    int first = 0;
    engine::ServiceOptions services;
};
RunSetup PrepareRun(std::string_view assets, const std::string& scene, const std::string& date,
                    const std::optional<std::string>& dataDir, const std::vector<std::string>& sets = {});
// Checks `sets` against the start scene of `assets` (`scene`, or the build list's first) without making
// anything: throws SimError (exit 2 for a setting that does not fit) as a run with them would.
void CheckSettings(std::string_view assets, const std::string& scene, const std::vector<std::string>& sets);
// Gives the engine the run's services, assets and build list, the game's start-up hooks and then
// `moreHooks`, and boots it on the chosen scene. Throws SimError when that scene does not load.
void BootRun(engine::Engine& e, RunSetup& setup, const std::vector<std::function<void()>>& moreHooks = {});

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
    // Runs before each line of the default sinks (the progress line steps aside); null: nothing.
    void SetBeforeLine(std::function<void()> hook);
    // Completes the report with the run's result while the scene still exists.
    void FinishReport(const struct SimResult& result);
    // Finishes the run's files (after the engine has quit); what could not be written, with why.
    std::vector<std::string> CloseFiles();

private:
    std::shared_ptr<LineContext> _lines;  // shared with the default sinks, which outlive nothing here
    std::unique_ptr<TraceWriter> _trace;  // declared before the engine: told of events until it ends
    std::unique_ptr<RunReport> _report;
    RecordingInput* _recorder = nullptr;  // owned by the engine's input system
    // Opened before the first frame, put in place at the end.
    std::unique_ptr<OutputFile> _reportFile;
    std::unique_ptr<OutputFile> _chartFile;
    std::unique_ptr<OutputFile> _recordFile;
    // The run's own files first, then the options' observers.
    std::vector<std::unique_ptr<RunObserver>> _own;
    std::vector<RunObserver*> _observers;
    nlohmann::ordered_json _reportDocument;
    std::unique_ptr<engine::Engine> _engine;
    std::unique_ptr<engine::Engine::Scope> _scope;  // declared after the engine: ends before it
};

// Runs a scene of the build list headless at exactly 1/TargetFrameRate() per frame, until the time is up
// or SIGINT/SIGTERM asks it to stop at the end of a frame; the result holds the summary of the match.
// Throws SimError when the run cannot start.
SimResult RunSim(const SimOptions& options);

}  // namespace tf::app
