#pragma once
#include "platform/ui/input.h"

namespace tf::web {

// The player at the page: one finger or the left mouse button is the pointer (the floating joystick, and a
// tap presses buttons), W A S D and the arrow keys steer as on the desktop. Positions arrive in CSS pixels
// of the canvas and are kept in interface pixels (origin bottom left).
class TouchInput final : public engine::InputSource {
public:
    TouchInput();
    ~TouchInput() override;
    TouchInput(const TouchInput&) = delete;
    TouchInput& operator=(const TouchInput&) = delete;

    // The canvas's size in CSS pixels, for turning positions into interface positions.
    void SetCanvasSize(int width, int height);
    void Fill(std::int64_t frame, double time, engine::InputState& state) override;
    // Lets go of everything held: the page was hidden, nothing will report the releases.
    void Release();

    // What the browser reports, in canvas CSS pixels.
    void PointerDown(float x, float y);
    void PointerMove(float x, float y);
    void PointerUp(float x, float y);
    // One finger steers: touches other than the first one held are ignored.
    void TouchStart(long id, float x, float y);
    void TouchMove(long id, float x, float y);
    void TouchEnd(long id, float x, float y);
    // Returns true when the key is one of the game's.
    bool Key(const char* code, bool down);

private:
    engine::Vector2 At(float x, float y) const;

    engine::InputState _state;
    int _width = 1, _height = 1;
    bool _left = false, _right = false, _up = false, _down = false;
    long _touch = -1;  // the browser's identifier of the touch that steers; -1: none
};

}  // namespace tf::web
