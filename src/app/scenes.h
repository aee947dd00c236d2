#pragma once
#include <vector>

#include "platform/core/engine.h"

namespace tf::app {

// The game's build list.
std::vector<engine::SceneEntry> BuildList();

}  // namespace tf::app
