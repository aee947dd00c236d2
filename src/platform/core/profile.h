#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tf::engine {

// Where a frame's time goes, for benchmarks and the runner's reports. Nested phases (triggers and the
// rope solver run inside physics) are counted in their parent too.
enum class FramePhase : std::uint8_t {
    Physics,     // every fixed step: FixedUpdate, rigid bodies, rope solver, triggers
    Triggers,    // the trigger pass of each step
    RopeSolver,  // the rope solver of each step
    Updates,     // Start, Update and LateUpdate
    Routines,    // timed routines and delayed calls
    Tweens,      // the systems after routines: tweens, animators
    Observer,    // what a runner watches after each frame
    Input,       // the input source's fill at the end of each frame (a recording, or the autopilot's looks)
    Count
};

// Steady-clock nanoseconds per phase, summed while enabled. Off by default; when off a scope reads no
// clock. The clock never reaches game decisions.
class FrameProfiler {
public:
    void Enable(bool on) { _enabled = on; }
    bool Enabled() const { return _enabled; }
    void Reset() { _ns.fill(0); }
    void Add(FramePhase p, std::int64_t ns) { _ns[static_cast<std::size_t>(p)] += ns; }
    std::int64_t Nanoseconds(FramePhase p) const { return _ns[static_cast<std::size_t>(p)]; }

private:
    std::array<std::int64_t, static_cast<std::size_t>(FramePhase::Count)> _ns{};
    bool _enabled = false;
};

class ProfileScope {
public:
    ProfileScope(FrameProfiler& profiler, FramePhase phase)
        : _profiler(profiler.Enabled() ? &profiler : nullptr), _phase(phase) {
        if (_profiler) _start = std::chrono::steady_clock::now();
    }
    ~ProfileScope() {
        if (_profiler)
            _profiler->Add(_phase, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - _start).count());
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    FrameProfiler* _profiler;
    FramePhase _phase;
    std::chrono::steady_clock::time_point _start{};
};

}  // namespace tf::engine
