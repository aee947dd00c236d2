#pragma once
#include <filesystem>
#include <vector>

#include "platform/core/engine.h"

namespace tf::app {

// The game's build list, read from <assetsDir>/scenes/build.json (throws io::LoadError).
std::vector<engine::SceneEntry> BuildList(const std::filesystem::path& assetsDir);

// Registers the components that live in the app (the demo scene's turntable).
void RegisterAppTypes();

}  // namespace tf::app
