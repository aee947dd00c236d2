#pragma once
#include <string_view>

#include "platform/core/engine.h"

namespace tf::engine {

// Scene loads of the current engine; a load takes effect at the end of the frame.
struct SceneManager {
    static void LoadScene(std::string_view name) { Engine::Require().RequestLoad(name); }
    static void LoadScene(int buildIndex) { Engine::Require().RequestLoad(buildIndex); }
    static Scene& ActiveScene() { return Engine::Require().ActiveScene(); }
    static int SceneCountInBuildSettings() { return static_cast<int>(Engine::Require().BuildList().size()); }
};

}  // namespace tf::engine
