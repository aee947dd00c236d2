#pragma once

namespace tf {

// Registers the match components (Team, Building) for scene files; calling it again does nothing new.
void RegisterMatchTypes();

}  // namespace tf
