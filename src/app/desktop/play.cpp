#include "app/desktop/play.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <CLI/CLI.hpp>

#include "app/run/cli.h"
#include "app/desktop/session.h"
#include "app/outputs/output.h"
#include "app/run/sim.h"
#include "platform/core/engine.h"

namespace tf::desktop {

std::uint64_t ChooseSeed(std::optional<std::uint64_t> asked) {
    if (asked) return *asked;
    // Outside the game: the match itself draws only from the engine's seeded source. 32 bits keep the
    // number short enough to type back.
    return std::random_device{}();
}

CLI::App* AddPlayCommand(CLI::App& app, PlayOptions& o) {
    auto* cmd = app.add_subcommand("play", "Open the window and play");
    cmd->add_option("--assets", o.assets, "The assets folder (default: next to the program, or the installed one)")
        ->check(CLI::ExistingDirectory);
    cmd->add_option("--scene", o.scene, "A scene of the build list to start with (default: the first)");
    cmd->add_option("--seed", o.seed,
                    "Seed of the engine's random source (default: a new one each play, printed on standard error)")
        ->check(CLI::Validator(app::CheckSeed, "UINT"));
    cmd->add_option("--data-dir", o.dataDir,
                    "Where preferences and analytics live (default: $XDG_DATA_HOME/tetherfront)");
    cmd->add_option("--date", o.date, "Today's date for the whole run, YYYY-MM-DD (default: the local date)");
    cmd->add_option("--input", o.input, "Play a recorded input file instead of the mouse and keys")
        ->check(CLI::ExistingFile);
    cmd->add_option("--screenshot", o.screenshot, "Write a PNG of the last frame (with --frames)");
    cmd->add_option("--frames", o.frames, "Run this many frames of exactly 1/60 s, then stop")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--width", o.width, "Window width in pixels")->check(CLI::Range(64, 16384));
    cmd->add_option("--height", o.height, "Window height in pixels")->check(CLI::Range(64, 16384));
    cmd->add_flag_callback("--no-vsync", [&o] { o.vsync = false; }, "Do not wait for the display's refresh");
    return cmd;
}

int RunPlay(const PlayOptions& given) {
    PlayOptions options = given;
    // The window is what the player reads: the log writes only its warnings and errors, on standard error.
    auto lines = std::make_shared<app::LineContext>();
    if (options.logSinks.empty()) options.logSinks.push_back(app::MakeProblemSink(stderr, lines));
    // SIGINT and SIGTERM close the game as its window would, preferences and analytics written.
    app::StopSignals stop;
    try {
        PlaySession session(options);
        engine::Engine& e = session.Engine();
        lines->clock = [&e] { return e.Now(); };
        const double step = 1.0 / e.TargetFrameRate();
        if (options.frames > 0) {
            // Exact frames: the same options give the same picture on every machine.
            for (int i = 0; i < options.frames && !e.IsQuitting() && !app::StopSignals::Asked(); ++i) {
                session.PollEvents();
                session.Step(step);
            }
            session.Render();
            if (!options.screenshot.empty()) WritePng(options.screenshot, session.ReadPixels());
            session.Present();
            session.Quit();
            lines->clock = nullptr;
            return app::StopSignals::Asked() ? 128 + app::StopSignals::Asked() : 0;
        }
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        std::int64_t drawn = 0;
        auto last = started;
        while (!e.IsQuitting() && !app::StopSignals::Asked()) {
            if (!session.PollEvents()) break;
            const auto now = Clock::now();
            // The wall clock drives the game, capped at the target rate and at a tenth of a second, so
            // that a stall (a dragged window) does not make the game leap.
            double dt = std::chrono::duration<double>(now - last).count();
            const double target = 1.0 / e.TargetFrameRate();
            if (dt < target * 0.9) {
                // Without vsync the loop would spin: wait out the rest of the frame.
                std::this_thread::sleep_for(std::chrono::duration<double>(target - dt));
                continue;
            }
            last = now;
            session.Step(std::min(dt, 0.1));
            session.Render();
            session.Present();
            ++drawn;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        {
            engine::Engine::Scope scope(e);
            engine::Log::Info("window: {} frames in {:.1f} s, {:.1f} frames per second", drawn, seconds,
                              seconds > 0.0 ? static_cast<double>(drawn) / seconds : 0.0);
        }
        session.Quit();  // the game's quit path: preferences and analytics written
        lines->clock = nullptr;
        return app::StopSignals::Asked() ? 128 + app::StopSignals::Asked() : 0;
    } catch (const PlayError& err) {
        std::fprintf(stderr, "tetherfront play: %s\n", err.what());
        return err.status;
    }
}

}  // namespace tf::desktop
