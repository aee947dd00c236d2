/*
 * Keeps the input state of the current frame, answers game code's questions about it and replays
 * recorded input. A source is polled when installed and at the end of each frame, for the frame to
 * come; its result passes through SetState, which notes where a press began. Comparing the state
 * with the pointer flag saved by EndOfFrame gives the down and up edges. RecordedInput::Parse
 * turns JSON into complete, time-ordered samples, and Fill steps through them once.
 */
#include "platform/ui/input.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/core/profile.h"
#include "platform/io/value.h"

namespace tf::engine {

void InputSystem::SetSource(std::unique_ptr<InputSource> source) {
    _source = std::move(source);
    // Polled at once, or the next frame would still run on the state from before this source. With
    // a null source Poll does nothing and the last state stays.
    Poll();
}

void InputSystem::SetState(const InputState& state) {
    // Must run before _state is replaced, as it needs the old flag. Only the change from up to
    // down moves the origin: a press at (100, 100) dragged to (150, 100) keeps (100, 100).
    if (state.pointerHeld && !_state.pointerHeld) _pressOrigin = state.pointerPosition;
    _state = state;
}

void InputSystem::EndOfFrame() {
    // Saved before Poll overwrites the state; the other way round both flags would be equal and no
    // press or release would be seen.
    _heldLastFrame = _state.pointerHeld;
    Poll();
}

namespace {
struct ScreenState {
    Vector2 size{1080.0f, 1920.0f};
};
}  // namespace

Vector2 Screen::Size() { return Engine::Require().Get<ScreenState>().size; }

void Screen::SetSize(Vector2 pixels) {
    // One bad side refuses the whole size: (0, 800) leaves the previous width and height.
    if (pixels.x > 0.0f && pixels.y > 0.0f) Engine::Require().Get<ScreenState>().size = pixels;
}

void InputSystem::Poll() {
    if (!_source) return;
    Engine& e = Engine::Require();
    // Starts from the current state, so whatever the source leaves alone carries over into the
    // next frame.
    InputState next = _state;
    ProfileScope profile(e.Profiler(), FramePhase::Input);
    // Asks for the coming frame: with 1.0 s elapsed and a target rate of 50, the source gets the
    // time 1.02.
    _source->Fill(e.FrameCount() + 1, e.RealtimeSinceStartup() + 1.0 / e.TargetFrameRate(), next);
    SetState(next);
}

bool Input::GetMouseButton(int button) {
    const InputState& s = Engine::Require().Get<InputSystem>().State();
    // Axes in `joystick` alone do not count as holding; a recording that steers has to set
    // "pointer" or "keys" as well for this to be true.
    return button == 0 && (s.pointerHeld || s.steeringKeys);
}

Vector2 Input::MousePosition() { return Engine::Require().Get<InputSystem>().State().pointerPosition; }

// The samples must already be in time order, as Parse ensures: Fill stops at the first one not yet
// due, and an earlier one behind it would come late.
RecordedInput::RecordedInput(std::vector<Sample> samples) : _samples(std::move(samples)) {}

void RecordedInput::Fill(std::int64_t, double time, InputState& state) {
    // Half a microsecond of slack: sample times written in decimals meet frame times summed in binary.
    while (_next < _samples.size() && _samples[_next].time <= time + 5e-7) state = _samples[_next++].state;
}

namespace {

[[noreturn]] void Fail(std::string_view file, const io::Value& at, const std::string& what) {
    throw InputFileError(fmt::format("{}:{}:{}: {}", file, at.where.line, at.where.column, what));
}

double Number(std::string_view file, const io::Value& v, const char* what) {
    if (!v.IsNumber() || !std::isfinite(v.number))
        Fail(file, v, fmt::format("{}: expected a finite number, found {}", what, v.KindName()));
    return v.number;
}

// Held as floats, so refused past a float's range: what is read is what `--record` can write back.
float Single(std::string_view file, const io::Value& v, const char* what) {
    const double d = Number(file, v, what);
    // Below half a step past the largest float, a number rounds to a finite float (the largest itself
    // is written as 3.4028235e+38, just above it).
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;
    // The bound itself is refused: it lies midway between the largest float and the next step, and
    // a tie rounds to even, here to infinity.
    if (!(std::abs(d) < kRoundsToInfinity))
        Fail(file, v,
             fmt::format("{}: {} is outside the range of a coordinate (at most {} either way)", what, d,
                         std::numeric_limits<float>::max()));
    return static_cast<float>(d);
}

Vector2 Pair(std::string_view file, const io::Value& v, const char* what) {
    if (!v.IsArray() || v.items.size() != 2)
        Fail(file, v, fmt::format("{}: expected [x, y], found {}", what, v.IsArray() ? "an array of another size" : v.KindName()));
    return {Single(file, v.items[0], what), Single(file, v.items[1], what)};
}

}  // namespace

std::unique_ptr<RecordedInput> RecordedInput::Parse(std::string_view text, std::string_view file) {
    io::Value root;
    try {
        root = io::ParseJson(text);
    } catch (const io::ParseError& e) {
        throw InputFileError(fmt::format("{}:{}:{}: {}", file, e.where.line, e.where.column, e.what()));
    }
    if (!root.IsObject()) Fail(file, root, fmt::format("expected an object with \"samples\", found {}", root.KindName()));
    // Comes before the search for "samples", so a misspelt key is reported at its own place and
    // not as a missing one.
    for (const auto& [key, value] : root.members)
        if (key != "samples") Fail(file, value, fmt::format("unknown key \"{}\", expected \"samples\"", key));
    const io::Value* list = root.Find("samples");
    if (!list) Fail(file, root, "missing \"samples\"");
    if (!list->IsArray()) Fail(file, *list, fmt::format("\"samples\": expected an array, found {}", list->KindName()));

    std::vector<Sample> samples;
    // Lives across the loop, so each stored sample is complete. {"time": 0.5, "pointer": true}
    // followed by {"time": 0.8, "position": [10, 20]} gives a second sample still held, at (10,
    // 20).
    InputState state;
    double last = 0.0;
    for (const io::Value& s : list->items) {
        if (!s.IsObject()) Fail(file, s, fmt::format("expected a sample object, found {}", s.KindName()));
        const io::Value* t = s.Find("time");
        if (!t) Fail(file, s, "sample without \"time\"");
        for (const auto& [key, value] : s.members) {
            if (key == "time") continue;
            if (key == "joystick") {
                if (value.IsNull()) {
                    state.joystick.reset();
                } else {
                    const Vector2 axes = Pair(file, value, "\"joystick\"");
                    if (axes.x < -1.0f || axes.x > 1.0f || axes.y < -1.0f || axes.y > 1.0f)
                        Fail(file, value, fmt::format("\"joystick\": axes ({}, {}) are outside -1..1", axes.x, axes.y));
                    state.joystick = axes;
                }
            } else if (key == "pointer") {
                if (!value.IsBool()) Fail(file, value, fmt::format("\"pointer\": expected true or false, found {}", value.KindName()));
                state.pointerHeld = value.boolean;
            } else if (key == "position") {
                state.pointerPosition = Pair(file, value, "\"position\"");
            } else if (key == "keys") {
                if (!value.IsBool()) Fail(file, value, fmt::format("\"keys\": expected true or false, found {}", value.KindName()));
                state.steeringKeys = value.boolean;
            } else {
                Fail(file, value, fmt::format("unknown key \"{}\", expected time, joystick, pointer, position or keys", key));
            }
        }
        const double time = Number(file, *t, "\"time\"");
        if (time < 0.0) Fail(file, *t, fmt::format("\"time\": {} is negative", time));
        // Equal times are allowed; Fill then takes both in the same frame and the later one wins.
        if (time < last) Fail(file, *t, fmt::format("\"time\": {} comes before the previous sample's {}", time, last));
        last = time;
        samples.push_back(Sample{time, state});
    }
    return std::make_unique<RecordedInput>(std::move(samples));
}

std::unique_ptr<RecordedInput> RecordedInput::Load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw InputFileError(fmt::format("{}: cannot open the file", file.generic_string()));
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), file.generic_string());
}

}  // namespace tf::engine
