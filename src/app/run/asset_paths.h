#pragma once
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tf::app {

// No assets folder where the program looks; the message lists every place it tried.
class AssetsNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder the running program was started from (through /proc/self/exe); empty when unknown.
std::filesystem::path ProgramDirectory();

// The places, in order, where a program in `programDir` looks for its assets: `assets` next to it, then
// the installed data folder (`<prefix>/share/tetherfront/assets` beside `<prefix>/bin`).
std::vector<std::filesystem::path> AssetCandidates(const std::filesystem::path& programDir);

// `overrideDir` when given (it must be a folder), else the first candidate that holds scenes/build.json.
// Throws AssetsNotFound naming what was tried.
std::filesystem::path FindAssetsDir(std::string_view overrideDir, const std::filesystem::path& programDir);
std::filesystem::path FindAssetsDir(std::string_view overrideDir = {});

}  // namespace tf::app
