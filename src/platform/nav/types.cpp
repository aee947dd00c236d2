/*
 * Ties each navigation component type, the avoidance obstacle included, to a string name in the
 * registry singleton; a further component would need its own line here.
 */
#include "platform/nav/types.h"

#include "platform/io/registry.h"
#include "platform/nav/nav_avoidance.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/nav_mesh_agent.h"

namespace tf::engine {

void RegisterNavTypes() {
    auto& r = io::Registry::Instance();
    r.Register<NavMeshAgent>("NavMeshAgent");
    r.Register<NavMeshSettings>("NavMeshSettings");
    r.Register<NavMeshWalkable>("NavMeshWalkable");
    r.Register<NavMeshObstacle>("NavMeshObstacle");
    r.Register<AvoidanceObstacle>("AvoidanceObstacle");
}

}  // namespace tf::engine
