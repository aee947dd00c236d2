/*
 * Binds the rope component types to the string names the registry knows them by.
 */
#include "platform/rope/types.h"

#include "platform/io/registry.h"

namespace tf::engine {

void RegisterRopeTypes() {
    auto& r = io::Registry::Instance();
    r.Register<SimulatedRope>("SimulatedRope");
    r.Register<RopeAttachment>("RopeAttachment");
}

}  // namespace tf::engine
