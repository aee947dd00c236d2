#pragma once
#include <filesystem>
#include <vector>

#include "platform/core/engine.h"

namespace tf::app {

// assets/ of the source tree this program was built from; `--assets` chooses another.
std::filesystem::path DefaultAssetsDir();

// The game's build list, read from <assetsDir>/scenes/build.json (throws io::LoadError).
std::vector<engine::SceneEntry> BuildList(const std::filesystem::path& assetsDir);

// Registers the components that live in the app (the demo scene's turntable).
void RegisterAppTypes();

}  // namespace tf::app
