/*
 * Turns a command line into one run of a command and its exit code. For sim, merge, compare, soak
 * and check a struct holds the option values, an Add function binds them to the parser, and a Run
 * function does the work once parsing has succeeded. RunCommand ties these together: it registers
 * the commands, parses, and calls the one chosen; RunCommandLine then checks that the output
 * really got out. Results go to `out` and complaints to `err`, and a SimError ends as a message
 * and an exit code.
 */
#include "app/run/cli.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <date/date.h>
#include <fmt/format.h>
#include <spdlog/sinks/null_sink.h>
#include <CLI/CLI.hpp>

#include "app/run/asset_paths.h"
#include "app/batch/batch.h"
#include "app/tools/check.h"
#include "app/batch/compare.h"
#include "app/batch/merge.h"
#include "app/outputs/output.h"
#include "app/replay/replay.h"
#include "app/outputs/report.h"
#include "app/run/scenes.h"
#include "app/run/sim.h"
#include "app/tools/soak.h"
#include "platform/io/loader.h"
#include "platform/services/dates.h"
#ifdef TF_DESKTOP
#include "app/desktop/play.h"
#endif

#ifndef TF_VERSION
#error "TF_VERSION must name the project's version"
#endif

namespace tf::app {

namespace {
// One frame at the runner's frame rate: the shortest run that plays anything.
double OneFrameSeconds() {
    return 1.0 / engine::EngineOptions{}.targetFrameRate;
}

// A validator for CLI11, like CheckSeed, CheckDate and CheckJobs below: an empty string accepts
// the text, anything else is the message shown. from_chars must use up the whole text, so `5s` and
// `+5` are refused.
std::string CheckSeconds(const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc::result_out_of_range)
        return fmt::format("{} is more than the longest run, {:.0f} s", text, kMaxSimSeconds);
    if (ec != std::errc() || at != end) return fmt::format("\"{}\" is not a number of seconds", text);
    // from_chars also reads `nan`, which would pass both range checks below, since a comparison
    // with it is false; `inf` is caught by the upper one.
    if (std::isnan(value)) return fmt::format("{} is not a number of seconds", text);
    if (value > kMaxSimSeconds)
        return fmt::format("{} is more than the longest run, {:.0f} s", text, kMaxSimSeconds);
    // A hair of slack, so that a frame written out in decimals (0.016666666) still counts as one.
    if (value < OneFrameSeconds() * (1.0 - 1e-6))
        return fmt::format("{} is less than one frame ({:.4f} s at {} frames per second)", text,
                           OneFrameSeconds(), engine::EngineOptions{}.targetFrameRate);
    return {};
}

}  // namespace

std::string CheckSeed(const std::string& text) {
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!text.empty() && text.front() == '-' && text.size() > 1)
        return fmt::format("{} is negative; a seed is a whole number from 0 to {}", text,
                           std::numeric_limits<std::uint64_t>::max());
    // Digits alone do not settle it: 18446744073709551616 is one past the largest value and comes
    // back as out of range.
    std::uint64_t value = 0;
    const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!digits || ec != std::errc() || at != text.data() + text.size())
        return fmt::format("\"{}\" is not a whole number from 0 to {}", text,
                           std::numeric_limits<std::uint64_t>::max());
    return {};
}

namespace {

// ParseIso alone decides; what follows only finds the most telling message for a date it refused.
// 2023-02-30 has the right shape and a real month, so the answer is that February 2023 has 28
// days.
std::string CheckDate(const std::string& text) {
    if (engine::Dates::ParseIso(text)) return {};
    int y = 0;
    unsigned m = 0, d = 0;
    auto digitsAt = [&text](std::size_t from, std::size_t n) {
        for (std::size_t i = from; i < from + n; ++i)
            if (text[i] < '0' || text[i] > '9') return false;
        return true;
    };
    // The length is tested first, so that the fixed positions after it exist; the digits are
    // tested before std::stoi, which would throw on letters.
    const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' && digitsAt(0, 4) &&
                        digitsAt(5, 2) && digitsAt(8, 2);
    if (!shaped) return fmt::format("\"{}\" is not a date YYYY-MM-DD", text);
    y = std::stoi(text.substr(0, 4));
    m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    // The month comes before the day: the length of a month can only be asked of one that exists.
    if (m < 1 || m > 12) return fmt::format("{}: there is no month {}", text, m);
    const date::year_month_day_last last{date::year{y} / date::month{m} / date::last};
    const unsigned days = static_cast<unsigned>(last.day());
    if (d < 1 || d > days)
        return fmt::format("{}: the day does not exist ({} {} has {} days)", text,
                           date::format("%B", date::month{m}), y, days);
    return fmt::format("\"{}\" is not a date YYYY-MM-DD", text);
}

std::string CheckJobs(const std::string& text) {
    if (text == "auto") return {};
    int n = -1;
    const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // 0 passes, as JobCount takes it to mean the same as auto; an empty text fails in from_chars.
    if (ec != std::errc() || at != text.data() + text.size() || n < 0 || n > 1024)
        return fmt::format("\"{}\" is not a number of threads from 0 to 1024, or auto", text);
    return {};
}

// 0 and auto: a thread a core.
int JobCount(const std::string& text) {
    int n = 0;
    if (text != "auto") std::from_chars(text.data(), text.data() + text.size(), n);
    // hardware_concurrency returns 0 when the number of cores is unknown; the batch still needs
    // one thread.
    return n > 0 ? n : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// `--scene` as the build list names it, when it was given as its file's stem (Level8), so that reports name
// the scene one way; anything else as it is, for the run to refuse with the list.
std::string SceneName(const std::string& assets, const std::string& scene) {
    if (scene.empty()) return scene;
    try {
        const auto dir = FindAssetsDir(assets);
        // Names go before file stems, so a scene whose name happens to equal another's file stem
        // is still found by its name.
        for (const engine::SceneEntry& e : BuildList(dir))
            if (e.name == scene) return scene;
        const std::string byFile = SceneOfFileStem(dir, scene);
        return byFile.empty() ? scene : byFile;
    } catch (const std::exception&) {
        return scene;
    }
}

// The scenes of the assets folder `--assets` names (when it comes before --help), else of the default one.
std::string SceneList(const std::string& assets) {
    // Called while the help is being written, so a failure becomes a line of that help instead of
    // ending it.
    try {
        std::string names;
        for (const engine::SceneEntry& e : BuildList(FindAssetsDir(assets)))
            names += (names.empty() ? "" : ", ") + e.name;
        return "Scenes of the build list: " + names + " (the first is the default).";
    } catch (const std::exception& e) {
        return std::string("Scenes: the build list cannot be read: ") + e.what();
    }
}
}  // namespace

namespace {
// One batch per value of the sweep, every value checked before the first match; a signal ends the sweep
// with the rows played.
int RunSweep(BatchOptions batch, const std::string& text, OutputFile* report, std::ostream& out, std::ostream& err) {
    Sweep sweep;
    try {
        sweep = ParseSweep(text);
        // A wrong last value is found now and not after the batches before it have been played.
        // The check sees the sweep's setting after the `--set` ones, in the same order as the runs
        // below.
        for (std::size_t i = 0; i < sweep.values.size(); ++i) {
            std::vector<std::string> sets = batch.sim.sets;
            sets.push_back(sweep.SetOf(i));
            CheckSettings(batch.sim.assets, batch.sim.scene, sets);
        }
    } catch (const SimError& e) {
        err << e.message << '\n';
        return e.exitCode;
    }
    std::vector<SweepRow> rows;
    int stopped = 0;
    for (std::size_t i = 0; i < sweep.values.size() && !stopped; ++i) {
        // A fresh copy for each value: pushed onto the shared options, the settings of earlier
        // values would pile up.
        BatchOptions b = batch;
        b.sim.sets.push_back(sweep.SetOf(i));
        try {
            rows.push_back({sweep.values[i], RunBatch(b)});
        } catch (const SimError& e) {
            err << e.message << '\n';
            return e.exitCode;
        }
        // The row of a batch that was cut short stays in the table; the loop condition then keeps
        // the next value from starting.
        stopped = rows.back().result.stopSignal;
    }
    out << FormatSweep(sweep, rows);
    for (const SweepRow& row : rows)
        for (const std::string& w : row.result.warnings) err << sweep.setting << "=" << row.value << ": " << w << '\n';
    if (report) try {
            RunReport::Write(*report, SweepReport(batch, sweep, rows, stopped != 0));
        } catch (const std::exception& e) {
            err << "--report: " << e.what() << '\n';
            return 1;
        }
    // The shell's convention for a signal: SIGINT, 2, gives 130. A report that could not be
    // written has already returned 1 before this.
    return stopped ? 128 + stopped : 0;
}

// The options of every command that plays a run.
void AddRunOptions(CLI::App* cmd, SimOptions& sim) {
    // The options write straight into `sim` and the footer keeps a reference to it, so it must
    // outlive the last use of the parser.
    cmd->add_option("--seconds", sim.seconds,
                    fmt::format("Game seconds to run, one frame to {:.0f} (default: 60 for soak, and for sim "
                                "with --levels or --matches; otherwise sim plays the whole game, or with "
                                "--until-decided the first match, for at most {:.0f})",
                                kMaxSimSeconds, kWholeGameSeconds))
        ->check(CLI::Validator(CheckSeconds, "SECONDS"))
        ->default_str("");
    cmd->add_option("--seed", sim.seed, "Seed of the engine's random source, a whole number from 0")
        ->check(CLI::Validator(CheckSeed, "UINT"));
    cmd->add_option("--assets", sim.assets,
                    "The assets folder (default: next to the program, else the installed data folder)")
        ->check(CLI::ExistingDirectory);
    cmd->add_option("--scene", sim.scene,
                    "A scene of the build list to start with, by its name or its file's stem (default: the first)");
    cmd->add_option("--data-dir", sim.dataDir,
                    "Where preferences and analytics live (default: $XDG_DATA_HOME/tetherfront)");
    cmd->add_option("--input", sim.input, "A recorded input file (joystick and pointer over time)")
        ->check(CLI::ExistingFile);
    cmd->add_option("--date", sim.date,
                    "Today's date for the whole run, YYYY-MM-DD (default: the local date)")
        ->check(CLI::Validator(CheckDate, "YYYY-MM-DD"));
    // take_all keeps each `--set` in the order given; without allow_extra_args(false) a single one
    // would also swallow the plain arguments that follow it.
    cmd->add_option("--set", sim.sets,
                    "OBJECT/Component.field=VALUE: a setting of the start scene in place of its file's, "
                    "checked as scene data (repeatable; VALUE is JSON, or a plain string)")
        ->take_all()
        ->allow_extra_args(false);
    // A function and not a string, so that the build list is read when help is written and not at
    // the start of each run.
    cmd->footer([&sim] { return SceneList(sim.assets); });
}

// `sim`: one run, or with --matches a batch of matches (or a sweep of batches).
struct SimCommand {
    // Both pointers belong to the parser; they are kept to ask, after parsing, whether the command
    // or the option was given.
    CLI::App* cmd = nullptr;
    CLI::Option* levels = nullptr;
    SimOptions sim;
    bool quiet = false;
    std::string logLevel = "info";
    bool printHash = false;
    std::string hashFile, hashAgainst;
    int matches = 0;
    std::string sweep, jobs = "auto", shard;
    // The autopilot plays the player's figure unless an input file does, or --no-autopilot says nobody.
    bool autopilotAsked = false, noAutopilot = false;
    std::string skill = "normal";
    // Negative: not given, and the skill's own value stays. The ranges of both options start at 0,
    // so a user cannot enter it.
    double reaction = -1.0, aimNoise = -1.0;
};

// Order matters here: excludes() with a name looks that option up at once and throws when it is
// not there yet. The shared run options therefore come first, because `--input` and `--data-dir`
// are named below, and `--no-autopilot` stands before the settings that exclude it.
void AddSimCommand(CLI::App& app, SimCommand& c) {
    c.cmd = app.add_subcommand("sim", "Play headless as fast as the CPU allows");
    AddRunOptions(c.cmd, c.sim);
    auto* levelOpt = c.cmd
                         ->add_option("--log-level", c.logLevel,
                                      "The least level written: trace, debug, info "
                                      "(the timeline), warning, error, off")
                         ->check(CLI::IsMember({"trace", "debug", "info", "warning", "error", "off"}));
    c.cmd
        ->add_flag("--quiet,-q", c.quiet,
                   "No timeline and no progress line: warnings, errors and the summary only")
        ->excludes(levelOpt);
    c.cmd->add_option("--trace", c.sim.trace, "Write every game event to FILE.jsonl, one JSON object a line");
    c.cmd->add_option("--report", c.sim.report,
                      "Write a JSON report of each level played (with --matches: of the batch) to FILE.json");
    c.cmd->add_flag("--hash", c.printHash, "Print the final value of a per-frame hash chain over the game state");
    c.cmd->add_option("--hashes", c.hashFile, "Write \"frame hash\" of the match state after every frame");
    c.cmd
        ->add_option("--hash-against", c.hashAgainst,
                     "Compare each frame's hash with FILE (from --hashes); exit 4 at the first that differs")
        ->check(CLI::ExistingFile);
    auto* recordOpt =
        c.cmd->add_option("--record", c.sim.record, "Write the run's input to FILE, which --input replays");
    auto* matchesOpt =
        c.cmd
            ->add_option("--matches", c.matches,
                         "Play N matches, seeds --seed … --seed + N − 1, and print their statistics")
            ->check(CLI::Range(1, 1000000));
    // These belong to a single run, while a batch plays many. excludes() works both ways, so the
    // order on the command line does not matter.
    matchesOpt->excludes(recordOpt)->excludes("--trace")->excludes("--hash")->excludes(
        "--hashes")->excludes("--hash-against")->excludes("--data-dir");
    c.cmd
        ->add_option("--sweep", c.sweep,
                     "OBJECT/Component.field=A,B,C or =FROM:TO:STEP: play the --matches batch once per value "
                     "(as --set) and print a row per value")
        ->needs(matchesOpt);
    c.cmd
        ->add_option("-j,--jobs", c.jobs,
                     "Threads that play --matches, each match with its own engine; 0 or auto: one a core")
        ->check(CLI::Validator(CheckJobs, "N|auto"))
        ->needs(matchesOpt);

    auto* autopilotOpt = c.cmd->add_flag(
        "--autopilot", c.autopilotAsked, "Let the autopilot play the player's figure (the default without --input)");
    autopilotOpt->excludes("--input");
    c.cmd->add_flag("--no-autopilot", c.noAutopilot, "Nobody steers the player's figure")->excludes(autopilotOpt);
    // An input file steers instead of the autopilot: its settings would change nothing.
    c.cmd->add_option("--skill", c.skill, "The autopilot's skill: weak, normal or strong")
        ->check(CLI::IsMember({"weak", "normal", "strong"}))
        ->excludes("--input")
        ->excludes("--no-autopilot");
    // The empty default_str keeps the help from showing -1, the mark for not given, as if it were
    // a reaction time.
    c.cmd->add_option("--reaction", c.reaction, "The autopilot's reaction time in seconds (default: the skill's)")
        ->check(CLI::Range(0.0, 10.0))
        ->default_str("")
        ->excludes("--input")
        ->excludes("--no-autopilot");
    c.cmd->add_option("--aim-noise", c.aimNoise, "The autopilot's aim noise in degrees (default: the skill's)")
        ->check(CLI::Range(0.0, 90.0))
        ->default_str("")
        ->excludes("--input")
        ->excludes("--no-autopilot");
    c.levels = c.cmd->add_option(
        "--levels", c.sim.levels,
        "Stop once N levels have been played (an end screen's button loaded the next scene). Without "
        "--levels and --seconds a run plays until the last level is won, at most " +
            fmt::format("{:.0f}", kWholeGameSeconds) + " game seconds");
    c.levels->check(CLI::Range(1, 1000000))->default_str("");
    c.cmd->add_flag("--until-decided", c.sim.untilMatchEnds,
                    "End the run in the frame its first match is decided, whatever the end screen's buttons do "
                    "(always so for each match of --matches)");

    // Balancing: the chart of a run, shards of a batch and their merge.
    c.cmd->add_option("--chart", c.sim.chart, "Write each team's points over time, per level, to FILE.svg")
        ->excludes(matchesOpt);
    c.cmd
        ->add_option("--shard", c.shard,
                     "Play only the I-th of N disjoint parts of the --matches seeds (1 ≤ I ≤ N), to merge later")
        ->check(CLI::Validator(CheckShard, "I/N"))
        ->needs(matchesOpt);
}

// Plays a batch, or passes it on to RunSweep when a sweep is asked for. Exit 0 after a full batch,
// 1 when the report fails, 128 plus the signal when stopped, else the code the SimError carries.
int RunBatchCommand(const SimCommand& c, std::ostream& out, std::ostream& err) {
    BatchOptions batch;
    batch.sim = c.sim;
    batch.matches = c.matches;
    batch.jobs = JobCount(c.jobs);
    // CheckShard has accepted this text during parsing, which is why the call can stand outside
    // the try blocks.
    if (!c.shard.empty()) batch.shard = ParseShard(c.shard);
    if (c.sim.progress) batch.progress = ProgressStream();
    batch.stopOnSignals = true;
    std::unique_ptr<OutputFile> report;
    // Opened before the first match, so that a report path that is refused ends the command at
    // once and not after the whole batch.
    if (!c.sim.report.empty()) try {
            report = std::make_unique<OutputFile>(c.sim.report);
        } catch (const std::exception& e) {
            err << "--report: " << e.what() << '\n';
            return 1;
        }
    if (!c.sweep.empty()) return RunSweep(batch, c.sweep, report.get(), out, err);
    BatchResult b;
    try {
        b = RunBatch(batch);
    } catch (const SimError& e) {
        err << e.message << '\n';
        return e.exitCode;
    }
    out << FormatBatch(b);
    for (const std::string& w : b.warnings) err << w << '\n';
    if (report) try {
            RunReport::Write(*report, BatchReport(batch, b));
        } catch (const std::exception& e) {
            err << "--report: " << e.what() << '\n';
            return 1;
        }
    return b.stopSignal ? 128 + b.stopSignal : 0;
}

// Plays one run, with a HashWatch beside it when hashes are to be printed, written or compared.
// The watch holds plain pointers to the streams and to the expected frames declared here, so these
// have to live until Finish has been called.
int RunOneSim(const SimCommand& c, std::ostream& out, std::ostream& err) {
    SimOptions sim = c.sim;
    HashWatch watch;
    std::vector<FrameHash> expected;
    std::unique_ptr<OutputFile> hashes, objects;
    const std::string objectsFile = c.hashFile.empty() ? "" : ObjectsFileOf(c.hashFile).string();
    std::error_code same;
    // equivalent() asks the file system, so two spellings of one path or a link are caught as
    // well. When the `--hashes` file does not exist yet, it returns false with the error in
    // `same`, and the run goes on.
    if (!c.hashFile.empty() && !c.hashAgainst.empty() && std::filesystem::equivalent(c.hashFile, c.hashAgainst, same)) {
        // Writing would empty the very file the run is compared with.
        err << "--hashes and --hash-against name the same file, " << c.hashAgainst << '\n';
        return 2;
    }
    if (!c.hashFile.empty()) try {
            hashes = std::make_unique<OutputFile>(c.hashFile);
            watch.hashes = &hashes->Stream();
            objects = std::make_unique<OutputFile>(objectsFile);
            watch.objects = &objects->Stream();
        } catch (const std::exception& e) {
            err << "--hashes: " << e.what() << '\n';
            return 1;
        }
    if (!c.hashAgainst.empty() && std::filesystem::exists(ObjectsFileOf(c.hashAgainst)))
        watch.againstObjects = ObjectsFileOf(c.hashAgainst);
    SimResult r;
    try {
        // Inside the try because a malformed line throws SimError, which has to end as a message
        // and an exit code. `expected` is not changed after this, so the pointer to it stays good.
        if (!c.hashAgainst.empty()) {
            expected = ReadFrameHashes(c.hashAgainst);
            watch.against = &expected;
        }
        watch.salt = SettingsSalt(sim.sets);
        // Observing costs a walk over the whole state after each frame, so the watch joins only
        // when something uses its hashes.
        if (c.printHash || watch.hashes || watch.against) sim.observers.push_back(&watch);
        r = RunSim(sim);
    } catch (const SimError& e) {
        err << e.message << '\n';
        return e.exitCode;
    }
    out << FormatSummary(r.summary)
        << fmt::format("frames {}, game seconds {:.3f}, wall seconds {:.3f}\n", r.frames, r.gameSeconds,
                       r.wallSeconds);
    // Must come before `mismatch` is read: expected frames left over after the run's last one turn
    // into a mismatch only here.
    watch.Finish();
    if (c.printHash) out << fmt::format("hash {:016x}\n", watch.chain);
    out.flush();
    // Each file is committed on its own, so one that fails does not keep the other from being
    // finished; the failure joins the run's own file errors.
    for (OutputFile* f : {hashes.get(), objects.get()})
        if (f) try {
                f->Commit();
            } catch (const std::exception& e) {
                r.fileErrors.push_back(std::string("--hashes: ") + e.what());
            }
    for (const std::string& e : r.fileErrors) err << e << '\n';
    // The signal goes before the comparison: a run cut short can have fewer frames than the file,
    // which Finish counts as a mismatch.
    if (r.stopSignal) return 128 + r.stopSignal;
    // Exit 4 goes before 1: a run that differs is reported as such even if one of its files also
    // failed.
    if (watch.mismatch) {
        err << "--hash-against: the run differs from " << c.hashAgainst << " at " << *watch.mismatch << '\n';
        if (watch.firstObject)
            err << *watch.firstObject << '\n';
        else if (watch.againstObjects.empty())
            err << "(no " << ObjectsFileOf(c.hashAgainst).string() << " beside it to name the object)\n";
        return 4;
    }
    return r.fileErrors.empty() ? 0 : 1;
}

int RunSimCommand(SimCommand& c, std::ostream& out, std::ostream& err) {
    c.sim.scene = SceneName(c.sim.assets, c.sim.scene);
    if (!c.noAutopilot && c.sim.input.empty()) {
        // Dereferenced without a test: the parser admits only weak, normal and strong, so a skill
        // added to that list needs its preset as well.
        c.sim.autopilot = *AutopilotSkill::Preset(c.skill);
        // 0 is a value a user may give, so only a negative one leaves the preset's number alone:
        // `--skill weak --reaction 0` is the weak skill with a reaction time of 0.
        if (c.reaction >= 0.0) c.sim.autopilot->reaction = c.reaction;
        if (c.aimNoise >= 0.0) c.sim.autopilot->aimNoise = static_cast<float>(c.aimNoise);
    }
    // Asks whether the options were given and not what they hold, because c.sim.seconds has a
    // default that would look like a choice. With `--levels 3` alone this is skipped and that
    // default stays.
    if (!c.cmd->get_option("--seconds")->count() && !c.levels->count() && c.matches == 0) {
        // Until the decision, or until the last level is won: bounded by an hour either way.
        c.sim.seconds = kWholeGameSeconds;
        c.sim.untilLastLevelWon = !c.sim.untilMatchEnds;
    }
    std::string logLevel = c.quiet ? "warning" : c.logLevel;
    ParseLogLevel(logLevel, c.sim.logLevel);
    c.sim.progress = !c.quiet;
    return c.matches > 0 ? RunBatchCommand(c, out, err) : RunOneSim(c, out, err);
}

// `merge`: the reports of a batch's shards made one.
struct MergeCommand {
    CLI::App* cmd = nullptr;
    std::vector<std::string> files;
    std::string report;
    bool allowGaps = false;
};

void AddMergeCommand(CLI::App& app, MergeCommand& c) {
    c.cmd = app.add_subcommand(
        "merge", "Merge the --report files of the shards of a batch and print the batch's statistics");
    c.cmd->add_option("reports", c.files, "Batch reports (sim --matches --report) to merge")
        ->required()
        ->check(CLI::ExistingFile);
    c.cmd->add_option("--report", c.report, "Write the merged batch report to FILE.json");
    c.cmd->add_flag("--allow-gaps", c.allowGaps,
                    "Exit 0 also when seeds of the batch are in no report (else 3; they are said either way)");
}

// Exit 0 when the reports cover the batch, 3 when seeds are missing and `--allow-gaps` was not
// given; the statistics are printed and the report is written in both cases.
int RunMergeCommand(const MergeCommand& c, std::ostream& out, std::ostream& err) {
    std::unique_ptr<OutputFile> report;
    if (!c.report.empty()) try {
            report = std::make_unique<OutputFile>(c.report);
        } catch (const std::exception& e) {
            err << "--report: " << e.what() << '\n';
            return 1;
        }
    MergedBatch m;
    try {
        m = MergeBatchReports({c.files.begin(), c.files.end()});
    } catch (const SimError& e) {
        err << e.message << '\n';
        return e.exitCode;
    }
    for (const std::string& w : m.warnings) err << w << '\n';
    out << FormatBatch(m.result);
    for (const std::string& w : m.result.warnings) err << w << '\n';
    // m.head takes the place of the options of a played batch, so the merged report is made by the
    // same BatchReport.
    if (report) try {
            RunReport::Write(*report, BatchReport(m.head, m.result));
        } catch (const std::exception& e) {
            err << "--report: " << e.what() << '\n';
            return 1;
        }
    // A batch with gaps is not the batch asked for: a script must not take it for the whole.
    return m.head.missing.empty() || c.allowGaps ? 0 : 3;
}

// `compare`: two batch reports side by side.
struct CompareCommand {
    CLI::App* cmd = nullptr;
    CompareOptions options;
};

void AddCompareCommand(CLI::App& app, CompareCommand& c) {
    c.cmd = app.add_subcommand(
        "compare", "Put two batch reports side by side and say which differences are significant");
    c.cmd->add_option("first", c.options.first, "A batch report (sim --matches --report)")->required()->check(CLI::ExistingFile);
    c.cmd->add_option("second", c.options.second, "The batch report to compare it with")->required()->check(CLI::ExistingFile);
    c.cmd->add_flag("--force", c.options.force, "Compare reports of different scenes or seeds too");
}

// Significant differences are output and not failure: the exit code is 0 once the two reports
// could be compared.
int RunCompareCommand(const CompareCommand& c, std::ostream& out, std::ostream& err) {
    try {
        out << CompareBatchReports(c.options);
    } catch (const SimError& e) {
        err << e.message << '\n';
        return e.exitCode;
    }
    return 0;
}

// `soak`: a run watched frame by frame.
struct SoakCommand {
    CLI::App* cmd = nullptr;
    SoakOptions soak;
    std::string hashFile;
    bool quiet = false;
};

void AddSoakCommand(CLI::App& app, SoakCommand& c) {
    c.cmd = app.add_subcommand(
        "soak",
        "Play headless like sim, checking the match's invariants after every frame (exit 3 when broken)");
    AddRunOptions(c.cmd, c.soak.sim);
    // A wander seed and an input file would both steer, so only one is allowed; PositiveNumber
    // keeps out 0.
    c.cmd
        ->add_option("--wander", c.soak.wanderSeed, "Steer with seeded random joystick moves (a seed, not 0)")
        ->excludes("--input")
        ->check(CLI::PositiveNumber);
    // Soak's hashes are the match state's alone: with --set they would pass for those of the file's values.
    c.cmd->add_option("--hashes", c.hashFile, "Write \"frame hash\" of the match state after every frame")
        ->excludes("--set");
    c.cmd->add_flag("--quiet", c.quiet, "No log and no timeline");
}

// Exit 3 when an invariant broke, which goes before 1 for a hash file that could not be finished;
// a SimError ends with its own code.
int RunSoakCommand(SoakCommand& c, std::ostream& out, std::ostream& err) {
    c.soak.sim.scene = SceneName(c.soak.sim.assets, c.soak.sim.scene);
    std::unique_ptr<OutputFile> hashes;
    if (!c.hashFile.empty()) try {
            hashes = std::make_unique<OutputFile>(c.hashFile);
            c.soak.hashes = &hashes->Stream();
        } catch (const std::exception& e) {
            err << "--hashes: " << e.what() << '\n';
            return 1;
        }
    if (c.quiet) c.soak.sim.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    SoakResult r;
    try {
        r = RunSoak(c.soak);
    } catch (const SimError& e) {
        err << e.message << '\n';
        return e.exitCode;
    }
    out << fmt::format(
        "frames {}, game seconds {:.3f}, wall seconds {:.3f}, final hash {:016x}, invariants "
        "checked in {} frames, broken {}\n",
        r.sim.frames, r.sim.gameSeconds, r.sim.wallSeconds, r.finalHash, r.framesChecked, r.brokenCount);
    for (const std::string& line : r.broken) err << "broken: " << line << '\n';
    if (hashes) try {
            hashes->Commit();
        } catch (const std::exception& e) {
            err << "--hashes: " << e.what() << '\n';
            return r.brokenCount ? 3 : 1;
        }
    return r.brokenCount ? 3 : 0;
}

// `check`: scene data checked without playing it.
struct CheckCommand {
    CLI::App* cmd = nullptr;
    CheckOptions check;
    std::string assets;
};

void AddCheckCommand(CLI::App& app, CheckCommand& c) {
    c.cmd = app.add_subcommand("check", "Check scene, template, behaviour-tree and recorded-input files");
    c.cmd->add_option("paths", c.check.paths, "Files or folders to check (default: all of the assets folder)");
    c.cmd
        ->add_option("--assets", c.assets,
                     "The assets folder (default: next to the program, else the installed data folder)")
        ->check(CLI::ExistingDirectory);
}

int RunCheckCommand(CheckCommand& c, std::ostream& out, std::ostream& err) {
    try {
        // Resolved first even when paths are given, so without an assets folder nothing is checked
        // and the exit code is 1.
        c.check.assets = FindAssetsDir(c.assets);
    } catch (const AssetsNotFound& e) {
        err << e.what() << '\n';
        return 1;
    }
    return RunCheck(c.check, out, err);
}

// `args` comes without the program's name, so a command is expected first. A new command needs its
// Add call before `commands` is filled, its struct alive until the end of this function, and its
// branch below. Usage errors give 2.
int RunCommand(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
    CLI::App app{"Tetherfront: carry cables, capture buildings.", "tetherfront"};
    app.set_version_flag("--version", std::string("tetherfront ") + TF_VERSION);
    app.require_subcommand(1);
    // Set before the subcommands are added, since each copies these defaults when it is made. It
    // makes the help show the initial values of the options.
    app.option_defaults()->always_capture_default();

    SimCommand sim;
    AddSimCommand(app, sim);
    MergeCommand merge;
    AddMergeCommand(app, merge);
    CompareCommand compare;
    AddCompareCommand(app, compare);
    SoakCommand soak;
    AddSoakCommand(app, soak);
    CheckCommand check;
    AddCheckCommand(app, check);

#ifdef TF_DESKTOP
    desktop::PlayOptions play;
    auto* playCmd = desktop::AddPlayCommand(app, play);
    playCmd->footer([&play] { return SceneList(play.assets); });
#endif
    std::string helpOf;
    auto* helpCmd = app.add_subcommand("help", "Say what the commands are (help COMMAND: that command's options)");
    helpCmd->add_option("command", helpOf, "A command");
    auto* versionCmd = app.add_subcommand("version", "Print the program's version");

    std::vector<std::string> commands;
    // With a filter get_subcommands looks at the registered commands; without one, as in the error
    // message below, it gives only those that were parsed.
    for (const CLI::App* c : app.get_subcommands([](CLI::App*) { return true; })) commands.push_back(c->get_name());
    auto commandList = [&commands] {
        std::string list;
        for (const std::string& c : commands) list += (list.empty() ? "" : ", ") + c;
        return list;
    };
    // Caught before the parser in order to answer with the list of commands. Something that starts
    // with `-` is an option, and an empty line has no word to judge, so both go on to the parser.
    if (!args.empty() && !args.front().starts_with("-") &&
        std::find(commands.begin(), commands.end(), args.front()) == commands.end()) {
        err << "tetherfront: \"" << args.front() << "\" is not a command; the commands are: " << commandList()
            << "\nRun 'tetherfront --help' for what they do.\n";
        return 2;
    }

    // Requests for help and for the version leave parse() as exceptions too. They derive from
    // ParseError, so their handlers have to stand before the one for it.
    try {
        std::reverse(args.begin(), args.end());  // CLI11 takes its arguments last first
        app.parse(args);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        // The error and where to read more; the whole help would bury the one line that matters.
        std::string path = "tetherfront";
        // For `tetherfront sim --seed x` the command is already known, so the message starts with
        // `tetherfront sim:` and points to that command's help.
        for (const CLI::App* c : app.get_subcommands()) path += " " + c->get_name();
        err << path << ": " << e.what() << "\nRun '" << path << " --help' for the options.\n";
        return 2;
    }

    if (*helpCmd) {
        if (helpOf.empty()) {
            // The program's own help: app.help() would show that of the command chosen, `help` itself.
            out << app.get_formatter()->make_help(&app, "tetherfront", CLI::AppFormatMode::Normal);
            return 0;
        }
        if (std::find(commands.begin(), commands.end(), helpOf) == commands.end()) {
            err << "tetherfront help: \"" << helpOf << "\" is not a command; the commands are: " << commandList()
                << '\n';
            return 2;
        }
        out << app.get_subcommand(helpOf)->help("tetherfront");
        return 0;
    }
    if (*versionCmd) {
        out << "tetherfront " << TF_VERSION << '\n';
        return 0;
    }

    if (*check.cmd) return RunCheckCommand(check, out, err);
    if (*soak.cmd) return RunSoakCommand(soak, out, err);
#ifdef TF_DESKTOP
    if (*playCmd) return desktop::RunPlay(play);
#endif
    if (*compare.cmd) return RunCompareCommand(compare, out, err);
    if (*merge.cmd) return RunMergeCommand(merge, out, err);
    if (*sim.cmd) return RunSimCommand(sim, out, err);
    // require_subcommand(1) sees to it that one command was parsed, so this is reached only by a
    // command that has no branch above.
    return 2;
}

}  // namespace

// Gives the exit code of the command unless its output was lost: then 0 becomes 1, while a failure
// keeps its more telling code.
int RunCommandLine(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
    const int code = RunCommand(std::move(args), out, err);
    // What goes to standard output (the summary, the hash, the help) is the result: a lost one is a failure.
    errno = 0;
    out.flush();
    // Three places can hold the failure: the stream's own state from an earlier write, the C
    // buffer behind standard output, which is emptied here (a full disk can show only now), and
    // that buffer's error flag. stdout is tested even when `out` is another stream.
    const bool lost = !out || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!lost) return code;
    // errno can still be 0 when the failure came before the reset above, and then no reason is
    // added.
    err << "standard output: cannot be written" << (errno ? std::string(": ") + std::strerror(errno) : std::string())
        << '\n';
    return code == 0 ? 1 : code;
}

int RunCommandLine(int argc, char** argv) {
    // argc may be 0, and then there is no program name to skip.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunCommandLine(std::move(args), std::cout, std::cerr);
}

}  // namespace tf::app
