/*
 * Validates game data files one by one and reports a line for each, ending in a process-style exit
 * code. RunCheck turns the named paths into a list of files and passes each to CheckOne, which
 * works out the file's assets tree, builds a checking engine for that tree and picks a loader by
 * the folder the file lies in. The loaders report trouble by throwing, so a check passes when its
 * loader returns. RegisterAllTypes runs before the first file is loaded.
 */
#include "app/tools/check.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/run/scenes.h"
#include "app/run/types.h"
#include "platform/ai/tree.h"
#include "platform/core/core.h"
#include "platform/io/build_list.h"
#include "platform/io/loader.h"
#include "platform/ui/input.h"
#include "platform/render/assets.h"

namespace tf::app {
namespace fs = std::filesystem;

namespace {
// The assets folder that holds `file`: the parent of its nearest ancestor called `folder`.
std::optional<fs::path> AssetsAbove(const fs::path& file, const char* folder) {
    // Climbs from the file's folder; tests/scenes/a/b.json with "scenes" tries tests/scenes/a,
    // then tests/scenes, and gives tests. A relative path ends at the empty path, an absolute one
    // at the root, which is its own parent.
    for (fs::path p = file.parent_path(); !p.empty() && p != p.parent_path(); p = p.parent_path())
        if (p.filename() == folder) return p.parent_path();
    return std::nullopt;
}

// Looks at the direct parent alone, so templates/sub/x.json does not count as a template and
// CheckOne treats it as a scene.
bool Under(const fs::path& file, const char* folder) {
    return file.parent_path().filename() == folder;
}

// The assets tree whose templates, materials, textures and trees a file uses.
fs::path AssetsFor(const fs::path& file, const fs::path& defaultAssets) {
    if (Under(file, "templates") || Under(file, "trees") || Under(file, "materials"))
        return file.parent_path().parent_path();
    // Scenes of another tree (tests/scenes) use its templates when it has them, else the game's.
    std::error_code ec;
    // The error code keeps a missing or unreadable folder from throwing: it counts as no
    // templates.
    if (auto above = AssetsAbove(file, "scenes"); above && fs::is_directory(*above / "templates", ec)) return *above;
    return defaultAssets;
}

// One line for one file, on `out` when it is valid (true), else on `err`.
bool CheckOne(const fs::path& file, const fs::path& defaultAssets, std::ostream& out, std::ostream& err) {
    const std::string shown = engine::io::DisplayPath(file);
    const fs::path assets = AssetsFor(file, defaultAssets);
    // In the file's own assets tree, where the runner would look.
    const auto checker = CheckingEngine(assets);
    engine::Engine& engine = *checker;
    // Declared after the engine's owner, so the scope ends before the engine is destroyed.
    engine::Engine::Scope scope(engine);
    try {
        char head[3] = {};
        // Binary mode keeps the bytes as stored. A file shorter than three bytes fails the read
        // and goes on to its loader.
        if (std::ifstream(file, std::ios::binary).read(head, 3) && head[0] == '\xEF' && head[1] == '\xBB' &&
            head[2] == '\xBF')
            throw engine::io::LoadError(shown + ":1:1: starts with a UTF-8 byte-order mark; save it without one");
        if (Under(file, "inputs")) {
            engine::RecordedInput::Load(file);
        } else if (file.filename() == "build.json" && Under(file, "scenes")) {
            engine::io::LoadBuildList(file.parent_path().parent_path());
        } else if (Under(file, "templates")) {
            engine::io::CheckTemplateFile(file, assets);
        } else if (Under(file, "materials")) {
            engine.Get<engine::RenderAssets>().GetMaterial(file.stem().string());
        } else if (Under(file, "trees")) {
            // This validator returns its error instead of throwing, so it is rethrown to share the
            // reporting below.
            if (auto error = engine::ValidateTreeFile(file)) throw engine::io::LoadError(*error);
        } else {
            engine::io::CheckSceneFile(file, assets);
        }
        out << "ok " << shown << '\n';
        return true;
    } catch (const engine::io::LoadError& e) {
        err << e.what() << '\n';
    } catch (const engine::InputFileError& e) {
        err << e.what() << '\n';
    } catch (const engine::AssetError& e) {
        err << e.what() << '\n';
    } catch (const std::exception& e) {
        // The handlers above print their message as it stands; other exceptions get the path put
        // in front.
        err << shown << ": " << e.what() << '\n';
    }
    return false;
}
}  // namespace

int RunCheck(const CheckOptions& options, std::ostream& out) { return RunCheck(options, out, out); }

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
    RegisterAllTypes();
    std::vector<std::string> paths = options.paths;
    if (paths.empty()) paths.push_back(options.assets.string());
    bool allOk = true;
    for (const std::string& p : paths) {
        std::error_code ec;
        const fs::path path(p);
        if (fs::is_directory(path, ec)) {
            std::vector<fs::path> files;
            // A folder that cannot be opened yields no entries, and the error code tells it from
            // an empty one.
            for (const auto& entry : fs::recursive_directory_iterator(path, ec))
                if (entry.is_regular_file() && entry.path().extension() == ".json" && !Under(entry.path(), "inputs"))
                    files.push_back(entry.path());
            if (ec) {
                err << engine::io::DisplayPath(path) << ": cannot be listed: " << ec.message() << '\n';
                allOk = false;
            }
            // Directory order is unspecified; sorting keeps the output the same from run to run.
            std::sort(files.begin(), files.end());
            // The call stands left of &&, so an earlier failure does not skip the files after it.
            for (const auto& f : files) allOk = CheckOne(f, options.assets, out, err) && allOk;
        } else if (fs::is_regular_file(path, ec)) {
            // A file named directly skips the walk's filters on extension and inputs/.
            allOk = CheckOne(path, options.assets, out, err) && allOk;
        } else {
            err << engine::io::DisplayPath(path) << ": no such file or folder\n";
            allOk = false;
        }
    }
    return allOk ? 0 : 1;
}

}  // namespace tf::app
