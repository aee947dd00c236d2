#pragma once
// assets/scenes/build.json: the scenes in build order,
//   {"scenes": [{"name": "Demo", "file": "demo.json"}, ...]}
// each file relative to assets/scenes/. Scene names are looked up in this list only; a name never
// becomes a path.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/io/loader.h"

namespace tf::engine::io {

// Reads and checks the list (names unique, every file present inside assets/scenes/, links followed);
// throws LoadError.
// Each entry's build loads its file when the scene loads, refusing (by throwing, before creating
// anything) a file with an error.
std::vector<SceneEntry> LoadBuildList(const std::filesystem::path& assetsDir, const LoadLimits& limits = {});
// The same with a run's settings in place of some scenes' own, by scene name, each checked against its scene
// here (OverrideError) and applied at each load of it.
std::vector<SceneEntry> LoadBuildList(const std::filesystem::path& assetsDir,
                                      const std::map<std::string, std::vector<SettingOverride>>& overrides,
                                      const LoadLimits& limits = {});

}  // namespace tf::engine::io
