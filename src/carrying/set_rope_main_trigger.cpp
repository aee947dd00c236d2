/*
 * Routes a carrier that enters the zone to one socket and starts that socket's attach delay. The
 * entry handler drops figures without a rope, the search picks the nearest eligible socket, and
 * Attach on it does the rest. No result is kept between entries, so each entry searches afresh.
 */
#include "carrying/set_rope_main_trigger.h"

#include <limits>

#include <glm/geometric.hpp>

#include "carrying/rope_handler.h"
#include "carrying/set_rope_trigger.h"
#include "ropes/rope_pick_up_trigger.h"

namespace tf {

void SetRopeMainTrigger::Describe(io::TypeBuilder<SetRopeMainTrigger>& t) {
    t.Field("_triggers", &SetRopeMainTrigger::_triggers);
}

int SetRopeMainTrigger::GetActiveTriggerCount() const {
    int count = 0;
    for (const auto& trigger : _triggers)
        if (trigger && trigger->GetObject().ActiveInHierarchy()) ++count;
    return count;
}

void SetRopeMainTrigger::OnTriggerEnter(engine::Collider& other) {
    RopeHandler* handler = other.GetComponent<RopeHandler>();
    if (!handler || !handler->HasRope()) return;
    SetRopeTrigger* closest = nullptr;
    if (TryFindClosestTrigger(*handler, closest)) closest->Attach(handler);
}

bool SetRopeMainTrigger::TryFindClosestTrigger(RopeHandler& handler, SetRopeTrigger*& closestTrigger) const {
    closestTrigger = nullptr;
    RopePickUpTrigger* source = handler.PickUpTrigger();
    if (!source) return false;
    // Infinity lets the first eligible socket win. With sockets at 5, 3 and 3 units the second is
    // kept, since an equal distance fails the strict comparison.
    float bestDistance = std::numeric_limits<float>::infinity();
    const Vector3 from = handler.GetTransform().Position();
    for (const auto& trigger : _triggers) {
        if (!trigger) continue;
        const float d = glm::distance(from, trigger->GetTransform().Position());
        if (bestDistance > d && trigger->GetObject().ActiveInHierarchy() && trigger->IsFree() &&
            source->Building() != trigger->Building()) {
            closestTrigger = trigger.Get();
            bestDistance = d;
        }
    }
    return closestTrigger != nullptr;
}

}  // namespace tf
