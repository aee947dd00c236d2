#pragma once

namespace tf {

// Registers the rope spawner, the rope-point distributor, the pick-up socket and the rope aids.
void RegisterRopeAidTypes();

}  // namespace tf
