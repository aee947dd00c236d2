#pragma once
#include "platform/core/component.h"
#include "platform/core/math.h"

namespace tf::engine {

namespace io {
template <class T>
class TypeBuilder;
}

// The on-screen stick that appears where the pointer goes down. Its axes are the pointer's drag from
// that point, divided by `_handleRange` pixels and kept within the unit circle; drags shorter than
// `_deadZone` (a fraction of the range) read as rest. A source that steers directly (InputState::joystick)
// sets the axes instead. While the joystick is not live (its canvas hidden), and for a press that began on
// a shown button, it reads as rest.
class FloatingJoystick final : public Component {
public:
    float Horizontal() const { return Direction().x; }
    float Vertical() const { return Direction().y; }
    // Both axes, each in -1..1.
    Vector2 Direction() const;

    float HandleRange() const { return _handleRange; }
    void SetHandleRange(float pixels) { _handleRange = pixels > 0.0f ? pixels : _handleRange; }
    float DeadZone() const { return _deadZone; }
    void SetDeadZone(float fraction) { _deadZone = Clamp01(fraction); }

    static void Describe(io::TypeBuilder<FloatingJoystick>& t);

private:
    float _handleRange = 100.0f;  // interface pixels
    float _deadZone = 0.0f;       // fraction of the range
};

}  // namespace tf::engine
