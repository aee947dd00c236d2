#pragma once

namespace tf {

// Registers the carrying components for scene files; calling it again does nothing new.
void RegisterCarryingTypes();

}  // namespace tf
