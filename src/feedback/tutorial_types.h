#pragma once

namespace tf {

// Registers the tutorial's components for scene files; calling it again does nothing new.
void RegisterTutorialTypes();

}  // namespace tf
