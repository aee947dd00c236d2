#pragma once
#include <cstdint>

#include "platform/core/engine.h"

namespace tf::engine {

// Game time of the current engine: scaled seconds since start, the frame's duration (the fixed step
// inside FixedUpdate), the time scale.
struct Time {
    static float Now() { return static_cast<float>(Engine::Require().Now()); }
    static float DeltaTime() { return Engine::Require().DeltaTime(); }
    static float UnscaledDeltaTime() { return Engine::Require().UnscaledDeltaTime(); }
    static float FixedDeltaTime() { return Engine::Require().FixedDeltaTime(); }
    static void SetFixedDeltaTime(float s) { Engine::Require().SetFixedDeltaTime(s); }
    static float TimeScale() { return Engine::Require().TimeScale(); }
    static void SetTimeScale(float s) { Engine::Require().SetTimeScale(s); }
    static float RealtimeSinceStartup() { return static_cast<float>(Engine::Require().RealtimeSinceStartup()); }
    static std::int64_t FrameCount() { return Engine::Require().FrameCount(); }
};

}  // namespace tf::engine
