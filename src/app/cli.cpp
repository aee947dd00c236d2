/*
 * Defines the subcommands and their options, parses the arguments and runs the chosen command. The
 * options are bound to local structs that parsing fills and the matching branch hands on to its
 * runner. Errors caught here go to stderr and become the exit code: 2 for bad usage, 1 when the
 * check command finds no assets folder, 3 for broken invariants, or the code that a SimError
 * carries.
 */
#include "app/cli.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>
#include <spdlog/sinks/null_sink.h>

#include "app/asset_paths.h"
#include "app/check.h"
#include "app/scenes.h"
#include "app/sim.h"
#include "app/soak.h"
#include "platform/io/loader.h"
#ifdef TF_DESKTOP
#include "app/desktop/play.h"
#endif

namespace tf::app {

// The bound variables are written during parse, so they must be declared at this level and outlive
// it, not sit in an inner block.
int RunCommandLine(int argc, char** argv) {
    CLI::App app{"Tetherfront: carry cables, capture buildings."};
    // Exactly one subcommand must be given; none at all is a parse error.
    app.require_subcommand(1);

    // Shared by sim and soak, each with its own SimOptions, so what is parsed for one does not
    // touch the other.
    auto addRunOptions = [](CLI::App* cmd, SimOptions& sim) {
        cmd->add_option("--seconds", sim.seconds, "Game seconds to run")->check(CLI::PositiveNumber);
        cmd->add_option("--seed", sim.seed, "Seed of the engine's random source");
        cmd->add_option("--assets", sim.assets, "The assets folder (default: next to the program, else the installed data folder)")
            ->check(CLI::ExistingDirectory);
        cmd->add_option("--scene", sim.scene, "A scene of the build list to start with (default: the first)");
        cmd->add_option("--data-dir", sim.dataDir,
                        "Where preferences and analytics live (default: $XDG_DATA_HOME/tetherfront)");
        cmd->add_option("--input", sim.input, "A recorded input file (joystick and pointer over time)")
            ->check(CLI::ExistingFile);
        cmd->add_option("--date", sim.date, "Today's date for the whole run, YYYY-MM-DD (default: the local date)");
    };
    SimOptions sim;
    auto* simCmd = app.add_subcommand("sim", "Play headless as fast as the CPU allows");
    addRunOptions(simCmd, sim);

    SoakOptions soak;
    std::string hashFile;
    bool quiet = false;
    auto* soakCmd = app.add_subcommand(
        "soak", "Play headless like sim, checking the match's invariants after every frame (exit 3 when broken)");
    addRunOptions(soakCmd, soak.sim);
    // The exclusion looks up --input by name, so the run options have to be added to this command
    // first. PositiveNumber turns away 0 as well as negative seeds.
    soakCmd->add_option("--wander", soak.wanderSeed, "Steer with seeded random joystick moves (a seed, not 0)")
        ->excludes("--input")
        ->check(CLI::PositiveNumber);
    soakCmd->add_option("--hashes", hashFile, "Write \"frame hash\" of the match state after every frame");
    soakCmd->add_flag("--quiet", quiet, "No log and no timeline");

    CheckOptions check;
    std::string checkAssets;
    auto* checkCmd = app.add_subcommand("check", "Check scene, template and behaviour-tree files");
    checkCmd->add_option("paths", check.paths, "Files or folders to check (default: all of the assets folder)");
    checkCmd->add_option("--assets", checkAssets, "The assets folder (default: next to the program, else the installed data folder)")
        ->check(CLI::ExistingDirectory);

#ifdef TF_DESKTOP
    desktop::PlayOptions play;
    auto* playCmd = desktop::AddPlayCommand(app, play);
#endif

    try {
        // Help requests arrive as exceptions derived from ParseError, so they are caught first;
        // otherwise asking for help would end with exit code 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the error, but its own exit code is dropped in favour of 2.
        app.exit(e);
        std::fprintf(stderr, "\n%s", app.help().c_str());
        return 2;
    }

    // A subcommand converts to true when it was given on the command line.
    if (*checkCmd) {
        try {
            // Resolved here and not by the option's check, because the folder has to be found even
            // when --assets is not given.
            check.assets = FindAssetsDir(checkAssets);
        } catch (const AssetsNotFound& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return RunCheck(check, std::cout);
    }
    if (*soakCmd) {
        // Declared outside the `if` because `soak.hashes` points to it throughout the run.
        std::ofstream hashes;
        if (!hashFile.empty()) {
            hashes.open(hashFile, std::ios::trunc);
            // Opening the file before the run makes a bad path fail at once, not after a long
            // soak.
            if (!hashes) {
                std::fprintf(stderr, "--hashes: cannot write %s\n", hashFile.c_str());
                return 2;
            }
            soak.hashes = &hashes;
        }
        if (quiet) soak.sim.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
        SoakResult r;
        try {
            r = RunSoak(soak);
        } catch (const SimError& e) {
            std::fprintf(stderr, "%s\n", e.message.c_str());
            return e.exitCode;
        }
        // The casts make the arguments match the printf formats whatever the width of the fields'
        // own types.
        std::printf("frames %lld, game seconds %.3f, wall seconds %.3f, final hash %016llx, invariants checked in "
                    "%lld frames, broken %lld\n",
                    static_cast<long long>(r.sim.frames), r.sim.gameSeconds, r.sim.wallSeconds,
                    static_cast<unsigned long long>(r.finalHash), static_cast<long long>(r.framesChecked),
                    static_cast<long long>(r.brokenCount));
        for (const std::string& line : r.broken) std::fprintf(stderr, "broken: %s\n", line.c_str());
        // The count decides the exit code, not the list of printed lines.
        return r.brokenCount ? 3 : 0;
    }
#ifdef TF_DESKTOP
    // Present only in desktop builds, as is the command itself.
    if (*playCmd) return desktop::RunPlay(play);
#endif
    if (*simCmd) {
        SimResult r;
        try {
            r = RunSim(sim);
        } catch (const SimError& e) {
            std::fprintf(stderr, "%s\n", e.message.c_str());
            return e.exitCode;
        }
        std::printf("frames %lld, game seconds %.3f, wall seconds %.3f\n", static_cast<long long>(r.frames),
                    r.gameSeconds, r.wallSeconds);
        return 0;
    }
    // The fallback when no branch above has returned.
    return 2;
}

}  // namespace tf::app
