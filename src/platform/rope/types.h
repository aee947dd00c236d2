#pragma once
#include "platform/rope/attachment.h"
#include "platform/rope/blueprint.h"
#include "platform/rope/simulated_rope.h"
#include "platform/rope/solver.h"

namespace tf::engine {

// Registers SimulatedRope and RopeAttachment with the component registry.
void RegisterRopeTypes();

}  // namespace tf::engine
