#pragma once
#include "platform/game_api.h"

namespace tf {

// Registers the level-flow and analytics components for scene files; calling it again does nothing new.
void RegisterLevelsTypes();

// What every engine that runs the game does once its first scene has loaded (the fixed frame rate).
void AddLevelsStartupHooks(Engine& engine);

}  // namespace tf
