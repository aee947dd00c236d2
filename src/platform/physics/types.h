#pragma once

namespace tf::engine {

// Registers the physics components (colliders, rigid bodies) with the component registry.
void RegisterPhysicsTypes();

}  // namespace tf::engine
