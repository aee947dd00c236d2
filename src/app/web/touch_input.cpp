/*
 * Turns browser mouse, touch, keyboard and blur events into the input state the engine reads. The
 * constructor registers the static handlers with Emscripten, passing the object as their data
 * pointer, and the destructor removes them. Each handler forwards to a method that updates the
 * pointer in _state or the four direction flags, and Fill later merges both into the engine's
 * state. Positions pass through At, so SetCanvasSize has to be current before events are
 * converted.
 */
#include "app/web/touch_input.h"

#include <cstring>

#include <emscripten/html5.h>
#include <glm/geometric.hpp>

#include "app/desktop/interface.h"

namespace tf::web {
namespace {

EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void* data) {
    auto& in = *static_cast<TouchInput*>(data);
    const auto x = static_cast<float>(e->targetX), y = static_cast<float>(e->targetY);
    if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
        in.PointerMove(x, y);
        return EM_FALSE;
    }
    // Button 0 is the left one; presses and releases of the others change nothing and keep the
    // browser's default action.
    if (e->button != 0) return EM_FALSE;
    if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) in.PointerDown(x, y);
    if (type == EMSCRIPTEN_EVENT_MOUSEUP) in.PointerUp(x, y);
    return EM_TRUE;
}

EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void* data) {
    auto& in = *static_cast<TouchInput*>(data);
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        // The list also holds fingers that did not cause this event; without the check, a resting
        // finger would be handled as if it had moved or lifted.
        if (!t.isChanged) continue;
        const auto x = static_cast<float>(t.targetX), y = static_cast<float>(t.targetY);
        if (type == EMSCRIPTEN_EVENT_TOUCHSTART)
            in.TouchStart(t.identifier, x, y);
        else if (type == EMSCRIPTEN_EVENT_TOUCHMOVE)
            in.TouchMove(t.identifier, x, y);
        else
            in.TouchEnd(t.identifier, x, y);
    }
    return EM_TRUE;  // no scrolling, zooming or emulated mouse events
}

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void* data) {
    // EM_TRUE suppresses the browser's own action, such as arrow-key scrolling, for the game's
    // keys only; the rest still work as page shortcuts.
    return static_cast<TouchInput*>(data)->Key(e->code, type == EMSCRIPTEN_EVENT_KEYDOWN) ? EM_TRUE : EM_FALSE;
}

EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void* data) {
    // Once the window loses focus, key releases go elsewhere, so a held direction would otherwise
    // stay set.
    static_cast<TouchInput*>(data)->Release();
    return EM_FALSE;
}

constexpr const char* kCanvas = "#canvas";

}  // namespace

TouchInput::TouchInput() {
    emscripten_set_mousedown_callback(kCanvas, this, EM_TRUE, OnMouse);
    // Moves and releases outside the canvas still belong to a press that began on it.
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, EM_TRUE, OnMouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, EM_TRUE, OnMouse);
    emscripten_set_touchstart_callback(kCanvas, this, EM_TRUE, OnTouch);
    emscripten_set_touchmove_callback(kCanvas, this, EM_TRUE, OnTouch);
    emscripten_set_touchend_callback(kCanvas, this, EM_TRUE, OnTouch);
    emscripten_set_touchcancel_callback(kCanvas, this, EM_TRUE, OnTouch);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, OnKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, OnKey);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, OnBlur);
}

TouchInput::~TouchInput() {
    // A null callback unregisters the handler. Each target must match the constructor's, or the
    // browser would go on calling into a destroyed object.
    emscripten_set_mousedown_callback(kCanvas, nullptr, EM_TRUE, nullptr);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, nullptr);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, nullptr);
    emscripten_set_touchstart_callback(kCanvas, nullptr, EM_TRUE, nullptr);
    emscripten_set_touchmove_callback(kCanvas, nullptr, EM_TRUE, nullptr);
    emscripten_set_touchend_callback(kCanvas, nullptr, EM_TRUE, nullptr);
    emscripten_set_touchcancel_callback(kCanvas, nullptr, EM_TRUE, nullptr);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
}

void TouchInput::SetCanvasSize(int w, int h) {
    // Sizes below 1 become 1, so At never passes on a zero or negative size.
    _width = w > 0 ? w : 1;
    _height = h > 0 ? h : 1;
}

engine::Vector2 TouchInput::At(float x, float y) const { return desktop::WindowToInterface({x, y}, _width, _height); }

void TouchInput::PointerDown(float x, float y) {
    _state.pointerHeld = true;
    _state.pointerPosition = At(x, y);
}

void TouchInput::PointerMove(float x, float y) { _state.pointerPosition = At(x, y); }

void TouchInput::PointerUp(float x, float y) {
    _state.pointerHeld = false;
    _state.pointerPosition = At(x, y);
}

void TouchInput::TouchStart(long id, float x, float y) {
    // The first finger down keeps the pointer until it lifts; a second one cannot take it over
    // midway.
    if (_touch >= 0) return;
    _touch = id;
    PointerDown(x, y);
}

void TouchInput::TouchMove(long id, float x, float y) {
    if (id == _touch) PointerMove(x, y);
}

void TouchInput::TouchEnd(long id, float x, float y) {
    // A finger that was ignored at its start, or dropped by Release, no longer matches _touch, so
    // lifting it leaves the pointer as it is.
    if (id != _touch) return;
    PointerUp(x, y);
    _touch = -1;
}

void TouchInput::Release() {
    _left = _right = _up = _down = false;
    _state.pointerHeld = false;
    _touch = -1;
}

bool TouchInput::Key(const char* code, bool down) {
    // Codes name physical keys, so steering keeps its place on the keyboard whatever the layout.
    auto is = [code](const char* a, const char* b) { return std::strcmp(code, a) == 0 || std::strcmp(code, b) == 0; };
    if (is("KeyA", "ArrowLeft"))
        _left = down;
    else if (is("KeyD", "ArrowRight"))
        _right = down;
    else if (is("KeyW", "ArrowUp"))
        _up = down;
    else if (is("KeyS", "ArrowDown"))
        _down = down;
    else
        return false;
    return true;
}

void TouchInput::Fill(std::int64_t, double, engine::InputState& state) {
    // Overwrites the whole state, so the joystick must be set after this line.
    state = _state;
    // As on the desktop: keys steer only while held, so that a press of the pointer takes over at once.
    if (_left || _right || _up || _down) {
        // Opposite keys cancel: A with D gives x = 0, yet the joystick is still set, to zero,
        // rather than reset.
        engine::Vector2 v{(_right ? 1.0f : 0.0f) - (_left ? 1.0f : 0.0f), (_up ? 1.0f : 0.0f) - (_down ? 1.0f : 0.0f)};
        const float len = glm::length(v);
        // Only lengths above 1 are scaled, which keeps diagonals no faster than straight runs: D
        // with W gives (1, 1), length about 1.41, and becomes about (0.71, 0.71). A zero vector is
        // never divided.
        state.joystick = len > 1.0f ? v / len : v;
    } else {
        state.joystick.reset();
    }
}

}  // namespace tf::web
