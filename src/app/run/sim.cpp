#include "app/run/sim.h"

#include <chrono>
#include <csignal>
#include <optional>

#include "app/run/asset_paths.h"
#include "app/outputs/chart.h"
#include "app/outputs/output.h"
#include "app/replay/replay.h"
#include "app/replay/state.h"
#include "app/outputs/report.h"
#include "app/run/scenes.h"
#include "app/outputs/timeline.h"
#include "app/outputs/trace.h"
#include "app/run/types.h"
#include "levels/levels_handler.h"
#include "levels/types.h"
#include "match/winner_decider.h"
#include "platform/ai/tree.h"
#include "platform/core/core.h"
#include "platform/io/loader.h"
#include "platform/nav/nav_world.h"
#include "platform/render/assets.h"
#include "platform/services/services.h"
#include "platform/ui/input.h"

namespace tf::app {

namespace {
// Ctrl-C or a TERM ends the run as a quit does: the game's quit hooks run and the analytics go out.
volatile std::sig_atomic_t gStopAsked = 0;
void AskStop(int signal) {
    gStopAsked = signal;
}
}  // namespace

StopSignals::StopSignals() : _int(std::signal(SIGINT, AskStop)), _term(std::signal(SIGTERM, AskStop)) {
    gStopAsked = 0;
}

StopSignals::~StopSignals() {
    std::signal(SIGINT, _int == SIG_ERR ? SIG_DFL : _int);
    std::signal(SIGTERM, _term == SIG_ERR ? SIG_DFL : _term);
}

int StopSignals::Asked() {
    return static_cast<int>(gStopAsked);
}

namespace {
// The run's own files join its observers as any other watcher does.
class TraceObserver final : public RunObserver {
public:
    explicit TraceObserver(TraceWriter& trace) : _trace(trace) {}
    void Told(engine::Engine&, std::string_view event, const nlohmann::json& fields) override {
        _trace.Write(event, fields);
    }

private:
    TraceWriter& _trace;
};

class ReportObserver final : public RunObserver {
public:
    explicit ReportObserver(RunReport& report) : _report(report) {}
    void Told(engine::Engine& e, std::string_view event, const nlohmann::json& fields) override {
        _report.OnEvent(e, event, fields);
    }
    void AfterFrame(engine::Engine& e) override { _report.AfterFrame(e); }

private:
    RunReport& _report;
};

// Describes the game state once at the end of every frame for all observers that read it.
class ObserverSystem final : public engine::EngineSystem {
public:
    static constexpr int kOrder = 1000001;  // after every other system of the frame

    void EndOfFrame() override {
        if (!observers) return;
        bool read = false;
        for (RunObserver* o : *observers)
            if (o->ReadsState()) {
                engine::Engine& e = engine::Engine::Require();
                if (!read) _state.Visit(e);
                read = true;
                o->ReadState(e, _state);
            }
    }
    const std::vector<RunObserver*>* observers = nullptr;

private:
    GameState _state;
};

// The build list with `sets` in place of the start scene's own, checked against it now, as a scene file's are.
std::vector<engine::SceneEntry> WithSettings(const std::filesystem::path& assets, const std::string& start,
                                             const std::vector<std::string>& sets) {
    // Checked with its components constructed off-scene, as `check` does, before the run has its engine.
    const auto checker = CheckingEngine(assets);
    engine::Engine::Scope scope(*checker);
    try {
        return BuildList(assets, start, sets);
    } catch (const engine::io::OverrideError& e) {
        throw SimError{e.what(), 2};
    } catch (const engine::io::LoadError& e) {
        throw SimError{e.what(), 1};
    }
}
}  // namespace

namespace {
// The assets folder, the build list (with `sets` in the start scene) and the start scene's index.
RunSetup FindStart(std::string_view assetsDir, const std::string& scene, const std::vector<std::string>& sets) {
    std::filesystem::path assets;
    try {
        assets = FindAssetsDir(assetsDir);
    } catch (const AssetsNotFound& e) {
        throw SimError{e.what(), assetsDir.empty() ? 1 : 2};
    }

    std::vector<engine::SceneEntry> buildList;
    try {
        buildList = BuildList(assets);
    } catch (const engine::io::LoadError& e) {
        throw SimError{e.what(), 1};
    }
    int first = 0;
    if (!scene.empty()) {
        first = -1;
        // The name, else the file's stem (Level8 for "Level 8").
        const std::string byFile = SceneOfFileStem(assets, scene);
        for (std::size_t i = 0; i < buildList.size(); ++i)
            if (buildList[i].name == scene) first = static_cast<int>(i);
        for (std::size_t i = 0; i < buildList.size() && first < 0; ++i)
            if (!byFile.empty() && buildList[i].name == byFile) first = static_cast<int>(i);
        if (first < 0) {
            std::string names;
            for (const engine::SceneEntry& entry : buildList)
                names += (names.empty() ? "" : ", ") + entry.name;
            throw SimError{"--scene: \"" + scene +
                               "\" is not a scene of the build list; the scenes are: " + names,
                           2};
        }
    }
    if (!sets.empty()) buildList = WithSettings(assets, buildList[static_cast<std::size_t>(first)].name, sets);
    return RunSetup{std::move(assets), std::move(buildList), first, {}};
}
}  // namespace

void CheckSettings(std::string_view assets, const std::string& scene, const std::vector<std::string>& sets) {
    RegisterAllTypes();  // the settings are read by the registry's codecs
    FindStart(assets, scene, sets);
}

RunSetup PrepareRun(std::string_view assetsDir, const std::string& scene, const std::string& date,
                    const std::optional<std::string>& dataDir, const std::vector<std::string>& sets) {
    RunSetup setup = FindStart(assetsDir, scene, sets);
    engine::ServiceOptions services;
    if (!date.empty()) {
        services.today = engine::Dates::ParseIso(date);
        if (!services.today) throw SimError{"--date: \"" + date + "\" is not a date YYYY-MM-DD", 2};
    }
    try {
        services.dataDir = engine::DataDirectory(
            dataDir ? std::optional<std::filesystem::path>(*dataDir) : std::nullopt);
    } catch (const std::exception& e) {
        throw SimError{e.what(), 1};
    }

    setup.services = std::move(services);
    return setup;
}

void BootRun(engine::Engine& e, RunSetup& setup, const std::vector<std::function<void()>>& moreHooks) {
    engine::ConfigureServices(e, setup.services);
    // Built meshes are kept beside the preferences; like analytics, not written while another process
    // holds the folder.
    if (setup.services.dataDir)
        e.Get<engine::NavMeshWorld>().UseFiles(engine::NavMeshFileStore{
            *setup.services.dataDir / engine::kNavMeshFolderName, !e.Get<engine::PrefStore>().FolderInUse()});
    e.Get<engine::RenderAssets>().SetDirectory(setup.assets);
    e.Get<engine::TreeLibrary>().SetRoot(setup.assets / "trees");
    e.SetBuildList(std::move(setup.buildList));
    AddLevelsStartupHooks(e);
    for (const auto& hook : moreHooks) e.AddStartupHook(hook);
    if (!e.Boot(setup.first)) throw SimError{"the first scene did not load (see the log above)", 1};
}

SimRun::SimRun(const SimOptions& options, std::optional<engine::SceneEntry> scene) {
    RegisterAllTypes();
    RunSetup setup =
        PrepareRun(options.assets, scene ? std::string() : options.scene, options.date, options.dataDir, options.sets);
    if (options.dataInMemory) setup.services.dataDir.reset();
    if (scene) {  // a scene given in code (benchmarks) stands alone
        setup.buildList.assign(1, std::move(*scene));
        setup.first = 0;
    }
    // Every output is checked before the first frame, not after an hour of play.
    auto open = [](const std::string& path, const char* option) {
        try {
            return path.empty() ? nullptr : std::make_unique<OutputFile>(path);
        } catch (const std::exception& ex) {
            throw SimError{std::string(option) + ": " + ex.what(), 1};
        }
    };
    _reportFile = open(options.report, "--report");
    _chartFile = open(options.chart, "--chart");
    _recordFile = open(options.record, "--record");

    std::unique_ptr<engine::InputSource> input;
    if (!options.input.empty()) {
        try {
            input = engine::RecordedInput::Load(options.input);
        } catch (const engine::InputFileError& e) {
            throw SimError{e.what(), 1};
        }
    } else if (options.autopilot) {
        input = std::make_unique<Autopilot>(options.seed, *options.autopilot);
    }

    engine::EngineOptions eo;
    eo.seed = options.seed;
    eo.logSinks = options.logSinks;
    if (eo.logSinks.empty()) {
        _lines = std::make_shared<LineContext>();
        eo.logSinks.push_back(MakeTimelineSink(stdout, _lines));
        eo.logSinks.push_back(MakeProblemSink(stderr, _lines));
    }
    _engine = std::make_unique<engine::Engine>(eo);
    _engine->Logger().set_level(options.logLevel);
    if (_lines) _lines->clock = [e = _engine.get()] { return e->Now(); };
    if (!options.trace.empty()) {
        try {
            _trace = std::make_unique<TraceWriter>(options.trace, *_engine);
        } catch (const std::exception& ex) {
            throw SimError{std::string("--trace: ") + ex.what(), 1};
        }
        _own.push_back(std::make_unique<TraceObserver>(*_trace));
    }
    if (_reportFile || _chartFile) {
        _report = std::make_unique<RunReport>(options);
        _own.push_back(std::make_unique<ReportObserver>(*_report));
    }
    for (const auto& o : _own) _observers.push_back(o.get());
    _observers.insert(_observers.end(), options.observers.begin(), options.observers.end());
    if (!_observers.empty()) {
        _engine->Get<Timeline>().AddListener(
            [this, e = _engine.get()](std::string_view event, const nlohmann::json& fields) {
                for (RunObserver* o : _observers) o->Told(*e, event, fields);
            });
        _engine->Get<ObserverSystem>().observers = &_observers;
    }
    _scope = std::make_unique<engine::Engine::Scope>(*_engine);
    engine::Engine& e = *_engine;
    if (!options.record.empty()) {
        auto recorder = std::make_unique<RecordingInput>(std::move(input));
        _recorder = recorder.get();
        e.Get<engine::InputSystem>().SetSource(std::move(recorder));
    } else if (input) {
        e.Get<engine::InputSystem>().SetSource(std::move(input));
    }
    BootRun(e, setup, {[this, engine = &e] {
                for (RunObserver* o : _observers) o->Started(*engine);
            }});
    e.Get<Timeline>().Scan();
    for (RunObserver* o : _observers) o->AfterFrame(e);
}

SimRun::~SimRun() {
    _scope.reset();
    _engine.reset();
    if (_lines) _lines->clock = nullptr;  // lines written after this have no engine to stamp them
}

void SimRun::FinishReport(const SimResult& result) {
    if (_report) _reportDocument = _report->Finish(result.summary, result.frames, result.gameSeconds);
}

std::vector<std::string> SimRun::CloseFiles() {
    std::vector<std::string> errors;
    auto put = [&errors](const char* option, auto write) {
        try {
            write();
        } catch (const std::exception& ex) {
            errors.push_back(std::string(option) + ": " + ex.what());
        }
    };
    if (_recorder && _recordFile)
        put("--record", [&] {
            _recordFile->Stream() << _recorder->ToJson();
            _recordFile->Commit();
        });
    if (_report && _reportFile) put("--report", [&] { RunReport::Write(*_reportFile, _reportDocument); });
    if (_report && _chartFile) put("--chart", [&] { WriteChart(*_chartFile, _reportDocument); });
    if (_trace) put("--trace", [&] { _trace->Close(); });
    return errors;
}

void SimRun::SetBeforeLine(std::function<void()> hook) {
    if (_lines) _lines->beforeLine = std::move(hook);
}

bool SimRun::Frame() {
    if (_engine->IsQuitting()) return false;
    _engine->Frame();
    for (RunObserver* o : _observers) o->AfterFrame(*_engine);
    return true;
}

namespace {
// Counts the levels played: a level whose match has ended counts once its scene is gone, which only an
// end screen's button does (the next level, or the same one again). Also tells when the last level of the
// game's level list is won.
class LevelTally {
public:
    void AfterFrame(engine::Engine& e) {
        if (_ended && !_decider) {
            ++played;
            Log::Info("level played: {}, {} ({} so far)", _scene, _won ? "won" : "lost", played);
            _ended = false;
        }
        if (_ended) {
            _won = _decider->IsWinned();
            // What the level ended as, for a run that stops once it has been left.
            lastEnded = Summarize(e);
            // The game is through once its last level is won; what its NEXT does no longer matters.
            if (_won && _lastOfList) lastWon = true;
            return;
        }
        WinnerDecider* d = engine::FindObjectOfType<WinnerDecider>();
        if (!d || !d->HasEnded()) return;
        _ended = true;
        _decider = d;
        lastEnded = Summarize(e);
        _won = d->IsWinned();
        _scene = e.ActiveScene().Name();
        _lastOfList = false;
        if (const LevelsHandler* h = engine::FindObjectOfType<LevelsHandler>()) {
            const auto& scenes = h->LevelList().Scenes();
            // Levels not built yet cannot be won: the last one the build list holds ends the game.
            for (auto it = scenes.rbegin(); it != scenes.rend(); ++it)
                if (e.BuildIndexOf(*it) >= 0) {
                    _lastOfList = *it == _scene;
                    break;
                }
        }
    }

    bool Ended() const { return _ended; }

    int played = 0;
    bool lastWon = false;
    MatchSummary lastEnded;

private:
    Ref<WinnerDecider> _decider;
    bool _ended = false;
    bool _won = false;
    bool _lastOfList = false;
    std::string _scene;
};
}  // namespace

SimResult RunSim(const SimOptions& options) {
    using Clock = std::chrono::steady_clock;  // the wall clock only measures the run, never steers it
    const auto started = Clock::now();
    SimRun run(options);
    engine::Engine& e = run.Engine();
    const auto frames = static_cast<std::int64_t>(options.seconds * e.TargetFrameRate() + 0.5);
    SimResult r;
    ProgressLine progress(options.progress ? ProgressStream() : nullptr);
    run.SetBeforeLine([&progress] { progress.Clear(); });
    std::optional<StopSignals> stopSignals;
    if (options.stopOnSignals) stopSignals.emplace();
    LevelTally tally;
    bool levelsDone = false;
    for (std::int64_t i = 0; i < frames && !(stopSignals && StopSignals::Asked()) && run.Frame(); ++i) {
        ++r.frames;
        progress.Update(r.frames, frames, e.Now());
        tally.AfterFrame(e);
        levelsDone = options.levels > 0 && tally.played >= options.levels;
        if (levelsDone || (options.untilLastLevelWon && tally.lastWon) || (options.untilMatchEnds && tally.Ended()))
            break;
    }
    r.levelsPlayed = tally.played;
    r.lastLevelWon = tally.lastWon;
    progress.Clear();
    run.SetBeforeLine(nullptr);
    r.gameSeconds = e.Now();
    // A run that stops on leaving its last level tells of that level, not of the one just loaded.
    r.summary = levelsDone ? tally.lastEnded : Summarize(e);
    r.summary.gameSeconds = r.gameSeconds;
    r.stopSignal = stopSignals && r.frames < frames ? StopSignals::Asked() : 0;
    r.summary.stopped = r.stopSignal != 0;
    run.FinishReport(r);
    e.Quit();
    r.fileErrors = run.CloseFiles();
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    return r;
}

}  // namespace tf::app
