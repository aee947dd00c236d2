/*
 * Finds the assets folder: the one the caller names, else the first candidate around the program's
 * own folder that holds the build list. An unknown program folder gives no candidates, so the
 * search then ends in the error.
 */
#include "app/run/asset_paths.h"

#include <system_error>

#include <fmt/format.h>

#ifndef TF_INSTALL_ASSETS_FROM_BIN
// Relative to the program's folder; a build may define another.
#define TF_INSTALL_ASSETS_FROM_BIN "../share/tetherfront/assets"
#endif

namespace tf::app {
namespace fs = std::filesystem;

fs::path ProgramDirectory() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

std::vector<fs::path> AssetCandidates(const fs::path& programDir) {
    if (programDir.empty()) return {};
    // With the default path, /usr/bin gives /usr/share/tetherfront/assets second: lexically_normal
    // removes the `..` without touching the disk.
    return {programDir / "assets", (programDir / TF_INSTALL_ASSETS_FROM_BIN).lexically_normal()};
}

fs::path FindAssetsDir(std::string_view overrideDir, const fs::path& programDir) {
    std::error_code ec;
    if (!overrideDir.empty()) {
        const fs::path dir(overrideDir);
        if (!fs::is_directory(dir, ec)) throw AssetsNotFound(fmt::format("--assets: \"{}\" is not a folder", dir.string()));
        return dir;
    }
    std::string tried;
    for (const fs::path& c : AssetCandidates(programDir)) {
        if (fs::is_regular_file(c / "scenes" / "build.json", ec)) return c;
        tried += fmt::format("\n  {}", c.string());
    }
    if (programDir.empty()) tried = "\n  (the program's own folder is unknown)";
    throw AssetsNotFound(
        fmt::format("no assets folder with scenes/build.json found; looked in:{}\nchoose one with --assets DIR", tried));
}

fs::path FindAssetsDir(std::string_view overrideDir) { return FindAssetsDir(overrideDir, ProgramDirectory()); }

}  // namespace tf::app
