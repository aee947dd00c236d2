/*
 * Picks the folder for the game's files and makes sure it exists before handing it out. Choose
 * works out a path from the override and the environment lookup without touching the disk;
 * DataDirectory then creates it and turns a failure into an exception.
 */
#include "platform/services/data_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <fmt/std.h>

namespace tf::engine {

std::optional<std::string> SystemEnvironment(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

namespace {
constexpr const char* kAppFolder = "tetherfront";

std::filesystem::path Choose(const std::optional<std::filesystem::path>& override,
                             const EnvironmentLookup& env) {
    // An empty override counts as not given; any other is used as it stands, without the app
    // folder added.
    if (override && !override->empty()) return *override;
    if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty()) {
        std::filesystem::path p(*xdg);
        if (p.is_absolute()) return p / kAppFolder;
    }
    // A relative XDG_DATA_HOME also ends up here: "data" with HOME=/home/a gives
    // /home/a/.local/share/tetherfront.
    auto home = env("HOME");
    if (!home || home->empty())
        throw std::runtime_error("no data directory: HOME is not set and no --data-dir was given");
    return std::filesystem::path(*home) / ".local" / "share" / kAppFolder;
}
}  // namespace

std::filesystem::path DataDirectory(const std::optional<std::filesystem::path>& override,
                                    const EnvironmentLookup& env) {
    std::filesystem::path dir = Choose(override, env);
    std::error_code ec;
    // A directory that already exists sets no error, so later runs pass.
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error(fmt::format("data directory {}: cannot create it: {}", dir, ec.message()));
    if (!std::filesystem::is_directory(dir, ec))
        throw std::runtime_error(fmt::format("data directory {}: exists and is not a directory", dir));
    return dir;
}

}  // namespace tf::engine
