#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/common.h>

namespace CLI {
class App;
}

namespace tf::desktop {

struct PlayOptions {
    std::string assets;                  // the assets folder; empty: next to the program or installed
    std::string scene;                   // a scene of the build list; empty: its first
    std::optional<std::string> dataDir;  // preferences and analytics; none: the user's data directory
    std::string date;                    // YYYY-MM-DD for the whole run; empty: the local date
    std::string input;                   // a recorded input file in the player's place; empty: the person
    std::optional<std::uint64_t> seed;   // none: drawn from the system's entropy (ChooseSeed)
    std::string screenshot;              // a PNG of the last frame; with `frames`
    int frames = 0;                      // frames to run at exactly 1/TargetFrameRate() each; 0: until quit
    int width = 540, height = 960;       // the window's starting size, pixels
    bool vsync = true;
    std::vector<spdlog::sink_ptr> logSinks;  // empty: standard output
};

// The seed a window session plays with: `asked` when given, else one draw of the system's entropy, so
// that plays differ; the session says which it took, so that any match can be played again.
std::uint64_t ChooseSeed(std::optional<std::uint64_t> asked);

// Adds `play` and its options to a command line; returns the subcommand.
CLI::App* AddPlayCommand(CLI::App& app, PlayOptions& options);

// Opens the window and plays until the person quits (Escape or closing the window), or runs `frames`
// frames and writes the screenshot. Returns the exit status; problems are printed on standard error
// (1: no display or the game cannot start, 2: bad options).
int RunPlay(const PlayOptions& options);

}  // namespace tf::desktop
