/*
 * Enters the component classes that draw a building's state in the one shared type registry.
 */
#include "presentation/indicator_types.h"

#include "presentation/building_decorations.h"
#include "presentation/building_indicators.h"

namespace tf {

void RegisterIndicatorTypes() {
    auto& r = io::Registry::Instance();
    // The strings are the names under which scene files find the types, so they must outlast a
    // renamed class.
    r.Register<PointsCounter>("PointsCounter");
    r.Register<CircleHandler>("CircleHandler");
    r.Register<BasciZoneColorChanger>("BasciZoneColorChanger");
    r.Register<ColorChanger>("ColorChanger");
    r.Register<EffectActivator>("EffectActivator");
    r.Register<BuildingShaker>("BuildingShaker");
    r.Register<WallMover>("WallMover");
    r.Register<DestroyWallTrigger>("DestroyWallTrigger");
}

}  // namespace tf
