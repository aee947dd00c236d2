#include "app/cli.h"

#include <cstdio>

#include <CLI/CLI.hpp>

#include "app/sim.h"

namespace tf::app {

int RunCommandLine(int argc, char** argv) {
    CLI::App app{"Tetherfront: carry cables, capture buildings."};
    app.require_subcommand(1);

    SimOptions sim;
    auto* simCmd = app.add_subcommand("sim", "Play headless as fast as the CPU allows");
    simCmd->add_option("--seconds", sim.seconds, "Game seconds to run")->check(CLI::PositiveNumber);
    simCmd->add_option("--seed", sim.seed, "Seed of the engine's random source");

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

    if (*simCmd) {
        const SimResult r = RunSim(sim);
        std::printf("frames %lld, game seconds %.3f, wall seconds %.3f\n", static_cast<long long>(r.frames),
                    r.gameSeconds, r.wallSeconds);
        return 0;
    }
    return 2;
}

}  // namespace tf::app
