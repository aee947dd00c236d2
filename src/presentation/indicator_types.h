#pragma once

namespace tf {

// Registers the building's dial, rope slots and decorations for scene files; calling it again does
// nothing new.
void RegisterIndicatorTypes();

}  // namespace tf
