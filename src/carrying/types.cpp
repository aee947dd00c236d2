#include "carrying/types.h"

#include "carrying/rope_handler.h"
#include "carrying/set_rop_handler.h"
#include "carrying/set_rope_main_trigger.h"
#include "carrying/set_rope_trigger.h"

namespace tf {

void RegisterCarryingTypes() {
    auto& registry = io::Registry::Instance();
    registry.Register<RopeHandler>("RopeHandler");
    registry.Register<SetRopeTrigger>("SetRopeTrigger");
    registry.Register<SetRopeMainTrigger>("SetRopeMainTrigger");
    registry.Register<SetRopHandler>("SetRopHandler");
}

}  // namespace tf
