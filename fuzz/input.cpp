// Recorded input: any text is either a recording or an InputFileError; a recording plays through frames
// with the joystick inside -1..1.
#include <cmath>

#include "platform/ui/input.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tf::engine;
    std::unique_ptr<RecordedInput> input;
    try {
        input = RecordedInput::Parse(tf::fuzz::Text(data, size), "fuzzed.json");
    } catch (const InputFileError&) {
        return 0;
    }
    InputState state;
    double previous = -1.0;
    for (const auto& s : input->Samples()) {
        if (!(s.time >= previous) || !std::isfinite(s.time)) tf::fuzz::Broken("samples out of time order", "");
        previous = s.time;
    }
    // Through the recording at 60 frames a second, a bounded number of frames.
    const double end = std::min(input->Length(), 600.0);
    for (std::int64_t frame = 1; frame <= 1 + static_cast<std::int64_t>(end * 60.0); ++frame) {
        input->Fill(frame, static_cast<double>(frame) / 60.0, state);
        if (state.joystick && (std::abs(state.joystick->x) > 1.0f || std::abs(state.joystick->y) > 1.0f ||
                               !std::isfinite(state.joystick->x) || !std::isfinite(state.joystick->y)))
            tf::fuzz::Broken("joystick outside -1..1", "");
    }
    return 0;
}
