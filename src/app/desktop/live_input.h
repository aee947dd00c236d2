#pragma once
#include <SDL.h>

#include "platform/ui/input.h"

namespace tf::desktop {

// The person at the window: the left mouse button or a touch is the pointer (in interface pixels,
// origin bottom left), W A S D and the arrow keys steer the joystick directly while any is held, with
// no button held.
class LiveInput final : public engine::InputSource {
public:
    // The window's size in pixels, for turning window positions into interface positions.
    void SetWindowSize(int width, int height);
    // Takes the events that concern the pointer and the keys; true when the event was one of them.
    bool Handle(const SDL_Event& event);
    void Fill(std::int64_t frame, double time, engine::InputState& state) override;

    const engine::InputState& Current() const { return _state; }
    // Axes from the held keys (zero when none is held).
    engine::Vector2 KeyAxes() const;

private:
    engine::InputState _state;
    int _width = 1, _height = 1;
    bool _left = false, _right = false, _up = false, _down = false;
    SDL_FingerID _finger = 0;
    bool _fingerDown = false;
};

}  // namespace tf::desktop
