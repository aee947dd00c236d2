/*
 * Enters the hazard components in the type registry; Trap is abstract, so only Platform stands for
 * it.
 */
#include "hazards/types.h"

#include "hazards/movers.h"
#include "hazards/traps.h"

namespace tf {

void RegisterHazardTypes() {
    auto& r = io::Registry::Instance();
    r.Register<Platform>("Platform");
    r.Register<Shifting>("Shifting");
    r.Register<RotationLocker>("RotationLocker");
}

}  // namespace tf
