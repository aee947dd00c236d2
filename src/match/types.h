#pragma once

namespace tf {

// Registers the match components (Team, Building, Teams, WinnerDecider, BuildingCapture) and the share
// bar they drive for scene files; calling it again does nothing new.
void RegisterMatchTypes();

}  // namespace tf
