/*
 * Ties each component class to the name it is registered under. The names are string literals,
 * independent of the class names, so renaming a class must leave its string alone for existing
 * scene files to match.
 */
#include "carrying/types.h"

#include "carrying/player_rope_destroyer.h"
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
    registry.Register<UITimer>("UITimer");
    registry.Register<PlayerRopeDestroyer>("PlayerRopeDestroyer");
}

}  // namespace tf
