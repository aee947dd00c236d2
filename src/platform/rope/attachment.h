#pragma once
#include <array>
#include <string_view>
#include <utility>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace tf::engine {

namespace io {
template <class T>
class TypeBuilder;
template <class E>
struct EnumInfo;
}  // namespace io

class SimulatedRope;

enum class RopeEnd { Start, End };

namespace io {
template <>
struct EnumInfo<RopeEnd> {
    static constexpr std::array<std::pair<std::string_view, RopeEnd>, 2> kValues{
        {{"Start", RopeEnd::Start}, {"End", RopeEnd::End}}};
};
}  // namespace io

// Pins the first or last particle of a rope to a transform while it is live; switching it off
// (disabling the component) lets that end hang free. The pinned particle follows its target smoothly
// through the substeps of each step.
class RopeAttachment final : public Component {
public:
    RopeAttachment() = default;
    RopeAttachment(SimulatedRope* rope, Transform* target, RopeEnd end) : _rope(rope), _target(target), _end(end) {}

    SimulatedRope* Rope() const { return _rope.Get(); }
    Transform* Target() const { return _target.Get(); }
    void SetTarget(Transform* target);
    RopeEnd End() const { return _end; }
    bool IsAttached() const { return IsLive() && _target && _registered; }

    static void Describe(io::TypeBuilder<RopeAttachment>& t);

protected:
    // The rope is taken from this object when no rope is set.
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class RopeSolver;

    Ref<SimulatedRope> _rope;
    Ref<Transform> _target;
    RopeEnd _end = RopeEnd::End;
    bool _registered = false;
    bool _hasLast = false;  // _last holds the target's position at the previous step
    Vector3 _last{0.0f};
};

}  // namespace tf::engine
