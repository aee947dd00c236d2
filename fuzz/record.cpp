// The recorded-input writer and reader: whatever a recording holds (a readable file, or the raw states a
// run may hold) is written by --record and read back by --input to the same state in every frame, bit
// for bit. A first byte of 0 takes the rest as raw samples, anything else as a recording's text.
#include <bit>
#include <cmath>
#include <cstring>

#include "app/replay/replay.h"
#include "platform/ui/input.h"
#include "support.h"

namespace {
using namespace tf::engine;

bool Same(const InputState& a, const InputState& b) {
    auto bits = [](Vector2 v) {
        return std::pair{std::bit_cast<std::uint32_t>(v.x), std::bit_cast<std::uint32_t>(v.y)};
    };
    return a.pointerHeld == b.pointerHeld && bits(a.pointerPosition) == bits(b.pointerPosition) &&
           a.joystick.has_value() == b.joystick.has_value() &&
           (!a.joystick || bits(*a.joystick) == bits(*b.joystick));
}

// Raw samples of 21 bytes: a time step (uint32, in microseconds), the pointer, two position floats, and
// two joystick floats (none when either is not within -1..1, as the joystick holds none such).
std::vector<RecordedInput::Sample> RawSamples(const std::uint8_t* data, std::size_t size) {
    std::vector<RecordedInput::Sample> out;
    double time = 0.0;
    for (std::size_t at = 0; at + 21 <= size; at += 21) {
        std::uint32_t step;
        float f[4];
        std::memcpy(&step, data + at, 4);
        std::memcpy(f, data + at + 5, 16);
        if (!std::isfinite(f[0]) || !std::isfinite(f[1])) continue;
        time += step * 1e-6;
        InputState s;
        s.pointerHeld = data[at + 4] & 1;
        s.pointerPosition = {f[0], f[1]};
        if (std::abs(f[2]) <= 1.0f && std::abs(f[3]) <= 1.0f) s.joystick = Vector2(f[2], f[3]);
        out.push_back({time, s});
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<RecordedInput> source;
    if (size > 0 && data[0] == 0) {
        source = std::make_unique<RecordedInput>(RawSamples(data + 1, size - 1));
    } else {
        try {
            source = RecordedInput::Parse(tf::fuzz::Text(data, size), "fuzzed.json");
        } catch (const InputFileError&) {
            return 0;
        }
    }
    const double length = source->Length();
    // A run that plays the recording, recorded as --record does; its file is then replayed.
    std::vector<double> times;
    times.push_back(0.0);
    for (const auto& s : source->Samples())
        if (times.size() < 4000) times.push_back(s.time);  // each sample's own time, where it takes effect
    for (double t = 1.0 / 60.0; t <= std::min(length, 60.0) + 1.0 / 60.0 && times.size() < 8000;
         t += 1.0 / 60.0)
        times.push_back(t);
    std::sort(times.begin(), times.end());
    tf::app::RecordingInput recorder(std::move(source));
    std::vector<InputState> run;
    InputState state;
    for (std::size_t i = 0; i < times.size(); ++i) {
        recorder.Fill(static_cast<std::int64_t>(i) + 1, times[i], state);
        run.push_back(state);
    }
    const std::string file = recorder.ToJson();
    std::unique_ptr<RecordedInput> replay;
    try {
        replay = RecordedInput::Parse(file, "recorded.json");
    } catch (const InputFileError& e) {
        tf::fuzz::Broken("a recorded file does not replay", file + "\n" + e.what());
    }
    InputState again;
    for (std::size_t i = 0; i < times.size(); ++i) {
        replay->Fill(static_cast<std::int64_t>(i) + 1, times[i], again);
        if (!Same(run[i], again)) tf::fuzz::Broken("the replay differs from the run it recorded", file);
    }
    return 0;
}
