#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace tf::app {

// The game's build list, read from <assetsDir>/scenes/build.json (throws io::LoadError).
std::vector<engine::SceneEntry> BuildList(const std::filesystem::path& assetsDir);
// The name of the scene of the build list whose file is `stem`.json (Level8 for "Level 8"); empty: none.
std::string SceneOfFileStem(const std::filesystem::path& assetsDir, const std::string& stem);
// With `--set` settings in place of the named scene's own (checked here: engine::io::OverrideError).
std::vector<engine::SceneEntry> BuildList(const std::filesystem::path& assetsDir, const std::string& scene,
                                          const std::vector<std::string>& sets);

// An engine, quiet, on which scene data is checked off-scene before a run has its own: the components
// made while a file is read may reach their engine, which finds named materials, textures and trees in
// `assetsDir` as the runner's would.
std::unique_ptr<engine::Engine> CheckingEngine(const std::filesystem::path& assetsDir);

// Registers the components that live in the app (the demo scene's turntable).
void RegisterAppTypes();

}  // namespace tf::app
