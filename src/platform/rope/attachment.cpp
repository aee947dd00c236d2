#include "platform/rope/attachment.h"

#include <algorithm>

#include "platform/io/registry.h"
#include "platform/rope/simulated_rope.h"

namespace tf::engine {

void RopeAttachment::Describe(io::TypeBuilder<RopeAttachment>& t) {
    t.Field("_rope", &RopeAttachment::_rope);
    t.Field("_target", &RopeAttachment::_target);
    t.Field("_end", &RopeAttachment::_end);
}

void RopeAttachment::SetTarget(Transform* target) {
    _target = target;
    _hasLast = false;  // the end glides from where it is to the new target over the next step
}

void RopeAttachment::OnEnable() {
    if (!_rope) _rope = GetComponent<SimulatedRope>();
    SimulatedRope* rope = _rope.Get();
    if (!rope) return;
    rope->_attachments.emplace_back(this);
    _registered = true;
    _hasLast = false;
}

void RopeAttachment::OnDisable() {
    if (!_registered) return;
    _registered = false;
    if (SimulatedRope* rope = _rope.Get()) {
        // A destroyed attachment's reference already tests empty: drop those too.
        std::erase_if(rope->_attachments, [this](const Ref<RopeAttachment>& a) { return !a || a == this; });
    }
}

}  // namespace tf::engine
