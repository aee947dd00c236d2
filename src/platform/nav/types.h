#pragma once

namespace tf::engine {

// Registers the navigation components (agent, settings, markers) with the component registry.
void RegisterNavTypes();

}  // namespace tf::engine
