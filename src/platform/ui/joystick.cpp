/*
 * Computes the stick's axes on demand from the current input, keeping no state of its own between
 * calls.
 */
#include "platform/ui/joystick.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/io/registry.h"
#include "platform/ui/button.h"
#include "platform/ui/input.h"

namespace tf::engine {

void FloatingJoystick::Describe(io::TypeBuilder<FloatingJoystick>& t) {
    // Direction divides by the range, so zero must not get in.
    t.Field("_handleRange", &FloatingJoystick::_handleRange).Positive();
    t.Field("_deadZone", &FloatingJoystick::_deadZone).Range(0.0, 1.0);
}

Vector2 FloatingJoystick::Direction() const {
    if (!IsLive()) return {0.0f, 0.0f};
    const InputSystem& input = Engine::Require().Get<InputSystem>();
    const InputState& s = input.State();
    // Clamped per axis, not to the unit circle: (1, 1) stays (1, 1).
    if (s.joystick)
        return {std::clamp(s.joystick->x, -1.0f, 1.0f), std::clamp(s.joystick->y, -1.0f, 1.0f)};
    if (!s.pointerHeld) return {0.0f, 0.0f};
    // A press on a button is a click, not a push of the stick, however far it is dragged.
    if (IsOnShownButton(input.PressOrigin())) return {0.0f, 0.0f};
    Vector2 d = (s.pointerPosition - input.PressOrigin()) / _handleRange;
    const float len = glm::length(d);
    if (len <= _deadZone || len == 0.0f) return {0.0f, 0.0f};
    // With a range of 100, a drag of (300, 400) gives (3, 4), length 5, and so (0.6, 0.8).
    if (len > 1.0f) d /= len;
    return d;
}

}  // namespace tf::engine
