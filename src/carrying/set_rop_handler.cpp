/*
 * Applies group-wide operations to a building's listed sockets. Each socket learns its coordinator
 * at creation, and a pull-out at one socket then goes through here to reach the rest.
 */
#include "carrying/set_rop_handler.h"

#include "carrying/set_rope_trigger.h"

namespace tf {

void SetRopHandler::Describe(io::TypeBuilder<SetRopHandler>& t) {
    t.Field("_setRopeTriggers", &SetRopHandler::_setRopeTriggers);
}

void SetRopHandler::Awake() {
    for (const auto& trigger : _setRopeTriggers)
        if (trigger) trigger->Init(this);
}

void SetRopHandler::Pick(SetRopeTrigger* setRopeTrigger) {
    for (const auto& trigger : _setRopeTriggers)
        if (trigger && trigger.Get() != setRopeTrigger && !trigger->IsAttaching) trigger->IsAttaching = true;
}

void SetRopHandler::UnPick() {
    for (const auto& trigger : _setRopeTriggers)
        if (trigger) trigger->IsAttaching = false;
}

void SetRopHandler::UnTakeExcept(SetRopeTrigger* setRopeTrigger, RopeHandler* ropeHandler) {
    // The socket given keeps its own routines, while each of the others also offers the carrier
    // its pick-up socket through UntakeRope.
    for (const auto& trigger : _setRopeTriggers)
        if (trigger && trigger.Get() != setRopeTrigger) trigger->UntakeRope(ropeHandler);
}

}  // namespace tf
