/*
 * Gathers SDL mouse, touch and key events into one held state that the engine reads through Fill.
 * Handle writes the pointer into _state and the keys into four direction flags; Fill copies both
 * out and changes neither. A press and its release handled before the same Fill therefore leave
 * only the pointer's position behind.
 */
#include "app/desktop/live_input.h"

#include <glm/geometric.hpp>

#include "app/desktop/interface.h"

namespace tf::desktop {
using engine::Vector2;

void LiveInput::SetWindowSize(int w, int h) {
    // Zero or negative sizes become 1, so Handle converts with a positive window size.
    _width = w > 0 ? w : 1;
    _height = h > 0 ? h : 1;
}

bool LiveInput::Handle(const SDL_Event& e) {
    auto at = [&](float x, float y) { return WindowToInterface({x, y}, _width, _height); };
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            // SDL also reports a touch as mouse events under SDL_TOUCH_MOUSEID. The finger cases
            // below take that touch, so its copies are refused here rather than counted twice.
            if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID) return false;
            _state.pointerHeld = true;
            _state.pointerPosition = at(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            return true;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID) return false;
            _state.pointerHeld = false;
            _state.pointerPosition = at(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            return true;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
            _state.pointerPosition = at(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            return true;
        // One finger steers; touch positions come as fractions of the window.
        case SDL_FINGERDOWN:
            // A second finger is refused until the first lifts; _finger has meaning only while
            // _fingerDown is set.
            if (_fingerDown) return false;
            _fingerDown = true;
            _finger = e.tfinger.fingerId;
            _state.pointerHeld = true;
            _state.pointerPosition = at(e.tfinger.x * static_cast<float>(_width), e.tfinger.y * static_cast<float>(_height));
            return true;
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            if (!_fingerDown || e.tfinger.fingerId != _finger) return false;
            _state.pointerPosition = at(e.tfinger.x * static_cast<float>(_width), e.tfinger.y * static_cast<float>(_height));
            if (e.type == SDL_FINGERUP) {
                _fingerDown = false;
                _state.pointerHeld = false;
            }
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = e.type == SDL_KEYDOWN;
            switch (e.key.keysym.scancode) {
                case SDL_SCANCODE_A: case SDL_SCANCODE_LEFT: _left = down; break;
                case SDL_SCANCODE_D: case SDL_SCANCODE_RIGHT: _right = down; break;
                case SDL_SCANCODE_W: case SDL_SCANCODE_UP: _up = down; break;
                case SDL_SCANCODE_S: case SDL_SCANCODE_DOWN: _down = down; break;
                default: return false;
            }
            return true;
        }
        case SDL_WINDOWEVENT:
            // Focus lost while a key or the button is held: nothing would report its release.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                _left = _right = _up = _down = false;
                _state.pointerHeld = false;
                // A finger still down is forgotten too: its later motion and lift are refused
                // until a new touch starts.
                _fingerDown = false;
                return true;
            }
            return false;
        default:
            return false;
    }
}

Vector2 LiveInput::KeyAxes() const {
    // Opposite keys cancel. Right with up gives (1, 1) of length 1.41, which the return scales to
    // about (0.71, 0.71), so a diagonal is no stronger than one key; a zero vector is returned
    // undivided.
    Vector2 v{(_right ? 1.0f : 0.0f) - (_left ? 1.0f : 0.0f), (_up ? 1.0f : 0.0f) - (_down ? 1.0f : 0.0f)};
    const float len = glm::length(v);
    return len > 1.0f ? v / len : v;
}

void LiveInput::Fill(std::int64_t, double, engine::InputState& state) {
    state = _state;
    // Keys steer only while held, so a press of the pointer takes over again at once. They steer on
    // their own, as a held pointer would, without pressing the pointer (and so no button).
    state.steeringKeys = _left || _right || _up || _down;
    // Left and right held together still count as steering: the joystick is then (0, 0), not
    // empty.
    if (state.steeringKeys)
        state.joystick = KeyAxes();
    else
        state.joystick.reset();
}

}  // namespace tf::desktop
