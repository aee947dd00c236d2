#pragma once
// What the reference level's frame measurement shares between bench/frame_bench.cpp and the program of
// bench/web (which builds natively and for wasm, without the benchmark library): how far a match has got,
// where its ropes peak, and a digest of how it ended.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>

#include "app/run/sim.h"
#include "match/teams.h"
#include "platform/core/engine.h"
#include "platform/physics/rigidbody.h"
#include "platform/rope/solver.h"

namespace tf::bench {

inline int LiveRopes(engine::Engine& e) {
    const auto* solver = e.TryGet<engine::RopeSolver>();
    return solver ? solver->RopeCount() : 0;
}

inline bool MatchOver() {
    const auto registries = engine::FindObjectsOfType<Teams>();
    return std::any_of(registries.begin(), registries.end(), [](const Teams* t) { return t->IsGameOver(); });
}

// The first frame (counted from 1) of the match at which the most ropes are live, how many, and the
// last frame searched.
struct Peak {
    std::int64_t frame = 1;
    int ropes = -1;
    std::int64_t end = 0;
};
// Plays `run` to its match's end, or `maxFrames`, looking for the peak.
inline Peak RopePeak(app::SimRun& run, std::int64_t maxFrames) {
    Peak peak;
    for (std::int64_t f = 1; f <= maxFrames && run.Frame() && !MatchOver(); ++f) {
        peak.end = f;
        if (const int n = LiveRopes(run.Engine()); n > peak.ropes) peak.frame = f, peak.ropes = n;
    }
    return peak;
}

// A 32-bit digest of where every rope particle and rigid body ended, to tell whether two builds play
// the same match bit for bit.
inline std::uint32_t StateDigest(engine::Engine& e) {
    std::uint32_t h = 2166136261u;
    auto mix = [&h](float f) { h = (h ^ std::bit_cast<std::uint32_t>(f)) * 16777619u; };
    if (auto* solver = e.TryGet<engine::RopeSolver>())
        for (int i = 0; i < solver->ParticleCount(); ++i) {
            const engine::Vector3 p = solver->Position(i);
            mix(p.x), mix(p.y), mix(p.z);
        }
    for (engine::Rigidbody* rb : e.FindObjectsOfType<engine::Rigidbody>()) {
        const engine::Vector3 p = rb->GetTransform().Position();
        mix(p.x), mix(p.y), mix(p.z);
    }
    return h;
}

}  // namespace tf::bench
