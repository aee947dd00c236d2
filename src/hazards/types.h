#pragma once

namespace tf {

// Registers the traps and the moving level pieces for scene files; calling it again does nothing new.
void RegisterHazardTypes();

}  // namespace tf
