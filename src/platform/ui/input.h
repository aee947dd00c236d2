#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/math.h"

namespace tf::engine {

// What the player does in one frame: the pointer (button 0 and its position in interface pixels) and,
// from sources that steer directly (autopilot, recordings, keys), the joystick's axes.
struct InputState {
    bool pointerHeld = false;
    Vector2 pointerPosition{0.0f, 0.0f};
    // Set: the floating joystick reports these axes (each clamped to -1..1) instead of following the pointer.
    std::optional<Vector2> joystick;
    // A steering key is held (the window's W A S D or arrows, their axes in `joystick`): the player
    // steers as with button 0 held, but the pointer does not go down, so no interface button is pressed.
    bool steeringKeys = false;
};

// Produces the input of each frame. `frame` is the engine frame about to run (1 for the first) and
// `time` its unscaled time in seconds.
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual void Fill(std::int64_t frame, double time, InputState& state) = 0;
};

// The engine's input: holds the state of the current frame and asks its source for the next one at the
// end of each frame (and when a source is installed). Headless frames last exactly 1/TargetFrameRate(),
// so the next frame's number and time are known then; the desktop's live source ignores them.
class InputSystem final : public EngineSystem {
public:
    void SetSource(std::unique_ptr<InputSource> source);
    InputSource* Source() const { return _source.get(); }
    const InputState& State() const { return _state; }
    // Where the pointer went down in the current press (valid while it is held, and in the frame of
    // its release).
    Vector2 PressOrigin() const { return _pressOrigin; }
    // The pointer went down / up between the previous frame and this one. A press and a release that
    // fall between the same two frames are not seen: a click holds the pointer for at least one frame.
    bool PointerWentDown() const { return _state.pointerHeld && !_heldLastFrame; }
    bool PointerWentUp() const { return !_state.pointerHeld && _heldLastFrame; }
    // Overrides the state for the current frame (tests, the front end's live input).
    void SetState(const InputState& state);

    void EndOfFrame() override;

private:
    void Poll();

    std::unique_ptr<InputSource> _source;
    InputState _state;
    Vector2 _pressOrigin{0.0f, 0.0f};
    bool _heldLastFrame = false;
};

// The interface's size in pixels, for widgets anchored to the screen's edges. Pointer positions are in
// the same pixels, x to the right and y up from the bottom-left corner. The desktop window sets it to its
// own size; headless runs keep a phone's portrait screen.
struct Screen {
    static Vector2 Size();
    // Sizes that are not positive are refused.
    static void SetSize(Vector2 pixels);
};

// The pointer of the current engine, as game code reads it.
struct Input {
    // Only button 0 exists (the touch or the left mouse button). Game code reads its holding as "the
    // player is steering", so a held steering key counts too; buttons read the pointer itself.
    static bool GetMouseButton(int button);
    static Vector2 MousePosition();
};

// A broken recorded input file; the message starts with file:line:column.
class InputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Recorded input: samples in time order, each holding from its time until the next sample.
//   {"samples": [{"time": 0.5, "joystick": [h, v] | null, "pointer": true, "position": [x, y],
//                 "keys": false}, ...]}
// Missing keys keep the previous sample's value ("joystick": null returns steering to the pointer).
// A sample takes effect in the first frame whose time has reached it.
class RecordedInput final : public InputSource {
public:
    struct Sample {
        double time = 0.0;
        InputState state;
    };
    explicit RecordedInput(std::vector<Sample> samples);
    // Throws InputFileError (file:line:column: what) for a file that cannot be read or is malformed.
    static std::unique_ptr<RecordedInput> Load(const std::filesystem::path& file);
    static std::unique_ptr<RecordedInput> Parse(std::string_view text, std::string_view fileName);

    void Fill(std::int64_t frame, double time, InputState& state) override;
    const std::vector<Sample>& Samples() const { return _samples; }
    // Seconds of the last sample.
    double Length() const { return _samples.empty() ? 0.0 : _samples.back().time; }

private:
    std::vector<Sample> _samples;
    std::size_t _next = 0;
};

}  // namespace tf::engine
