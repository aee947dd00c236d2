#pragma once

namespace tf::engine {
// Registers the motion module's components with the component registry.
void RegisterMotionTypes();
}  // namespace tf::engine
