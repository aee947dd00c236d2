#pragma once
// Seeded matches watched frame by frame: a hash of the match state after every frame (the same seeds and
// input must give the same hashes in every build) and the invariants of a match, checked every frame.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/replay/state.h"
#include "app/run/sim.h"
#include "platform/core/core.h"

namespace tf::app {

// What a match must never show, in any frame:
//   every building's points within 0..its maximum (60);
//   a building that has a team producing, one without not;
//   every rope a socket holds listed among its building's plugged ropes, and every listed rope that
//   still exists held by a socket of that building, none listed twice;
//   nothing reached through a live reference whose object is destroyed or out of every scene;
//   every object and rope particle at a finite place within 10000 units of the origin.
// A rope in its disappearing sequence may stay listed without a socket: it leaves the list when it is gone.
// Each broken one is a line naming the frame, the object and what is wrong.
std::vector<std::string> CheckMatchInvariants(engine::Engine& e);
// The same, the places read from `state` (described after the frame).
std::vector<std::string> CheckMatchInvariants(engine::Engine& e, const GameState& state);

// Watched after every frame: says once when a match with buildings has not changed (no object moved, no
// point, team or rope changed) for 30 s of game time while undecided.
class MatchStallWatch {
public:
    static constexpr double kStallSeconds = 30.0;
    std::optional<std::string> Check(engine::Engine& e);
    std::optional<std::string> Check(engine::Engine& e, const GameState& state);

private:
    std::uint64_t _last = 0;
    std::optional<double> _since;
    const engine::Scene* _scene = nullptr;
    bool _said = false;
};

// The frame hash of the game state now (GameState::FrameHash): the engine's time, frame and random
// source, every object of the active and persistent scenes (names, activity, world poses, enabled
// components), the buildings' points and teams, the ropes' states and particles, the live routines.
std::uint64_t MatchStateHash(engine::Engine& e);

struct SoakOptions {
    SimOptions sim;
    // Steer the player with seeded random joystick moves instead of recorded input (0: no).
    std::uint64_t wanderSeed = 0;
    bool checkInvariants = true;
    std::ostream* hashes = nullptr;  // "frame hash" per frame when set
};

struct SoakResult {
    SimResult sim;
    std::uint64_t finalHash = 0;
    std::int64_t framesChecked = 0;
    std::vector<std::string> broken;  // the first broken invariants (at most 20)
    std::int64_t brokenCount = 0;
};

// Runs one match as `sim` does, watched. Throws SimError as RunSim does.
SoakResult RunSoak(const SoakOptions& options);

}  // namespace tf::app
