/*
 * Enters the rope helper components in the shared type registry, each under its class name.
 */
#include "ropes/pickup_types.h"

#include "ropes/rope_aids.h"
#include "ropes/rope_pick_up_trigger.h"
#include "ropes/rope_point.h"
#include "ropes/rope_spawner.h"

namespace tf {

void RegisterRopeAidTypes() {
    // Bound by reference, so the entries reach the shared registry itself.
    auto& r = io::Registry::Instance();
    r.Register<RopeSpawner>("RopeSpawner");
    r.Register<RopePointsDistributor>("RopePointsDistributor");
    r.Register<RopePickUpTrigger>("RopePickUpTrigger");
    r.Register<RopeAttach>("RopeAttach");
    r.Register<PlaceRopeToSocket>("PlaceRopeToSocket");
    r.Register<LengthCounter>("LengthCounter");
}

}  // namespace tf
