#include "app/cli.h"

#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "app/check.h"
#include "app/scenes.h"
#include "app/sim.h"
#include "platform/io/loader.h"

namespace tf::app {

int RunCommandLine(int argc, char** argv) {
    CLI::App app{"Tetherfront: carry cables, capture buildings."};
    app.require_subcommand(1);

    SimOptions sim;
    auto* simCmd = app.add_subcommand("sim", "Play headless as fast as the CPU allows");
    simCmd->add_option("--seconds", sim.seconds, "Game seconds to run")->check(CLI::PositiveNumber);
    simCmd->add_option("--seed", sim.seed, "Seed of the engine's random source");
    simCmd->add_option("--assets", sim.assets, "The assets folder (default: the source tree's)")
        ->check(CLI::ExistingDirectory);
    simCmd->add_option("--scene", sim.scene, "A scene of the build list to start with (default: the first)");
    simCmd->add_option("--data-dir", sim.dataDir,
                       "Where preferences and analytics live (default: $XDG_DATA_HOME/tetherfront)");
    simCmd->add_option("--input", sim.input, "A recorded input file (joystick and pointer over time)")
        ->check(CLI::ExistingFile);
    simCmd->add_option("--date", sim.date, "Today's date for the whole run, YYYY-MM-DD (default: the local date)");

    CheckOptions check;
    std::string checkAssets;
    auto* checkCmd = app.add_subcommand("check", "Check scene, template and behaviour-tree files");
    checkCmd->add_option("paths", check.paths, "Files or folders to check (default: all of the assets folder)");
    checkCmd->add_option("--assets", checkAssets, "The assets folder (default: the source tree's)")
        ->check(CLI::ExistingDirectory);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        std::fprintf(stderr, "\n%s", app.help().c_str());
        return 2;
    }

    if (*checkCmd) {
        check.assets = checkAssets.empty() ? DefaultAssetsDir() : std::filesystem::path(checkAssets);
        return RunCheck(check, std::cout);
    }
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
    return 2;
}

}  // namespace tf::app
