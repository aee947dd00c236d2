#pragma once

namespace tf {

// Registers the level-flow and analytics components for scene files and the start-up frame-rate
// setting; calling it again does nothing new.
void RegisterLevelsTypes();

}  // namespace tf
