#pragma once

namespace tf {

// Registers the player's components for scene files; calling it again does nothing new.
void RegisterPlayerTypes();

}  // namespace tf
