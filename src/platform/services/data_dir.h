#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tf::engine {

// Reads one environment variable; none when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> SystemEnvironment(const char* name);

// Where the game keeps its files: the override (`--data-dir`) when given, else $XDG_DATA_HOME/tetherfront
// (only an absolute XDG_DATA_HOME counts, as the base-directory convention says), else
// ~/.local/share/tetherfront. The directory is created when absent. Throws std::runtime_error naming the
// path when it cannot be made or is not a directory, or when neither variable says where home is.
std::filesystem::path DataDirectory(const std::optional<std::filesystem::path>& override,
                                    const EnvironmentLookup& env = SystemEnvironment);

}  // namespace tf::engine
