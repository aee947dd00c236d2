/*
 * Lays a rope's particles, hands them to the solver while the rope is enabled, and answers queries
 * about them in either state. OnEnable builds the positions through Lay when there are none to
 * resume from; OnDisable copies positions and velocities back out, so the next enabling carries on
 * from them. _slot tells the two states apart: from 0 up, the solver's arrays hold the current
 * particles, and at -1 the kept vectors do. Queries look up the slot's first particle each time,
 * because the solver can shift it when it packs.
 */
#include "platform/rope/simulated_rope.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/io/registry.h"
#include "platform/rope/attachment.h"
#include "platform/rope/solver.h"

namespace tf::engine {

namespace {
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

// Lists setup only: the solver slot, the tears and the kept particle state are not registered
// here.
void SimulatedRope::Describe(io::TypeBuilder<SimulatedRope>& t) {
    t.Field("_particleCount", &RopeBlueprint::_particleCount).Min(2);
    t.Field("_spacing", &RopeBlueprint::_spacing).Positive();
    t.Field("_particleRadius", &RopeBlueprint::_particleRadius).Positive();
    t.Field("_particleMass", &RopeBlueprint::_particleMass).Positive();
    t.Field("_stretchCompliance", &RopeBlueprint::_stretchCompliance).Min(0);
    t.Field("_bending", &RopeBlueprint::_bending);
    t.Field("_bendCompliance", &RopeBlueprint::_bendCompliance).Min(0);
    t.Field("_tearResistance", &RopeBlueprint::_tearResistance).Min(1);
    t.Field("_tearDelay", &RopeBlueprint::_tearDelay).Min(0);
    t.Field("_damping", &RopeBlueprint::_damping).Min(0);
    t.Field("_startPoint", &SimulatedRope::_startPoint);
    t.Field("_endPoint", &SimulatedRope::_endPoint);
    t.Field("_stretchingScale", &SimulatedRope::_stretchingScale).Positive();
    t.Field("_tearingEnabled", &SimulatedRope::_tearingEnabled);
}

void SimulatedRope::SetStretchingScale(float scale) {
    // isfinite turns away NaN and infinity, the comparison zero and negative values. A refused
    // value leaves the old scale in force.
    if (!(std::isfinite(scale) && scale > 0.0f)) {
        Log::Warning("rope \"{}\": stretching scale {} refused, it stays {}", GetObject().Name(), scale,
                     _stretchingScale);
        return;
    }
    _stretchingScale = scale;
}

// False for an index out of range, and for every index before the rope is first built, while _torn
// is still empty.
bool SimulatedRope::SegmentTorn(int segment) const {
    return segment >= 0 && segment < static_cast<int>(_torn.size()) && _torn[static_cast<std::size_t>(segment)];
}

// Ask again after a step instead of storing the result, since Pack may move the rope's first
// particle. With that particle at 40, particle 3 is at 43.
int SimulatedRope::SolverIndex(int i) const {
    if (_slot < 0 || i < 0 || i >= _particleCount) return -1;
    return _solver->_slots[static_cast<std::size_t>(_slot)].first + i;
}

bool SimulatedRope::IsSleeping() const {
    return _slot >= 0 && _solver->_slots[static_cast<std::size_t>(_slot)].asleep;
}

// Falls back from the solver to the kept positions, and to the object's own position for a rope
// that has not been laid.
Vector3 SimulatedRope::ParticlePosition(int i) const {
    i = std::clamp(i, 0, _particleCount - 1);
    if (_slot >= 0) return _solver->Position(SolverIndex(i));
    if (i < static_cast<int>(_keptPositions.size())) return _keptPositions[static_cast<std::size_t>(i)];
    return GetTransform().Position();
}

float SimulatedRope::CurrentLength() const {
    if (_slot >= 0) {
        // Straight from the solver's arrays: the game asks every frame for every rope. A sleeper's
        // particles stand still, so its length is summed once.
        const auto& slot = _solver->_slots[static_cast<std::size_t>(_slot)];
        // FallAsleep sets this length to -1, meaning not summed yet, and the first query
        // afterwards fills it in. The test comes before the version check because each step raises
        // the version, even for ropes that did not move.
        if (slot.asleep && slot.rest.length >= 0.0f) return slot.rest.length;
        if (_lengthVersion == _solver->_particleVersion) return _length;
        const auto first = static_cast<std::size_t>(slot.first);
        const float* x = _solver->_x.data() + first;
        const float* y = _solver->_y.data() + first;
        const float* z = _solver->_z.data() + first;
        const std::size_t torn = _torn.size();
        float length = 0.0f;
        Vector3 previous{x[0], y[0], z[0]};
        for (std::size_t i = 1; i < static_cast<std::size_t>(_particleCount); ++i) {
            const Vector3 p{x[i], y[i], z[i]};
            // Segment i - 1 joins particles i - 1 and i. A torn one is skipped, so the gap between
            // two pieces adds nothing to the length.
            if (i - 1 >= torn || !_torn[i - 1]) length += glm::length(p - previous);
            previous = p;
        }
        if (slot.asleep) slot.rest.length = length;
        _length = length;
        _lengthVersion = _solver->_particleVersion;
        return length;
    }
    // Outside the solver nothing is cached. Without kept positions n is 0 and so is the length.
    const int n = static_cast<int>(_keptPositions.size());
    float length = 0.0f;
    Vector3 previous = ParticlePosition(0);
    for (int i = 1; i < n; ++i) {
        const Vector3 p = ParticlePosition(i);
        if (!SegmentTorn(i - 1)) length += glm::length(p - previous);
        previous = p;
    }
    return length;
}

// From the start point towards the end point; a rope longer than their distance hangs in a V below
// them, so that every segment starts at its rest length.
void SimulatedRope::Lay(std::vector<Vector3>& positions) const {
    const auto n = static_cast<std::size_t>(_particleCount);
    const float length = RestLength();
    const Vector3 start = _startPoint ? _startPoint->Position() : GetTransform().Position();
    const Vector3 end = _endPoint ? _endPoint->Position() : start + GetTransform().Forward() * length;
    positions.resize(n);
    const float distance = glm::length(end - start);
    const float last = static_cast<float>(n - 1);
    if (distance >= length) {
        // Spread evenly and already stretched: 5 particles over a distance of 12 start 3 apart,
        // although a rest length of 10 gives segments of 2.5.
        for (std::size_t i = 0; i < n; ++i) positions[i] = start + (end - start) * (static_cast<float>(i) / last);
        return;
    }
    // The slack goes into a V that stands up from its ends, every segment at its rest length: a rope laid
    // hanging down would start inside the floor under its ends. It falls into its hanging shape from there.
    const float half = length * 0.5f;
    // Half the rope is the hypotenuse over half the distance: length 10 and distance 6 give
    // sqrt(25 - 9) = 4. The max keeps rounding from passing a negative number to sqrt when the
    // distance is almost the length.
    const float rise = std::sqrt(std::max(0.0f, half * half - distance * distance * 0.25f));
    const Vector3 apex = (start + end) * 0.5f + Vec3::Up * rise;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = length * (static_cast<float>(i) / last);
        // t is the distance along the rope. With 5 particles and length 10 it runs 0, 2.5, 5, 7.5,
        // 10, which puts particle 2 exactly on the apex.
        positions[i] = t <= half ? start + (apex - start) * (t / half) : apex + (end - apex) * ((t - half) / half);
    }
}

void SimulatedRope::OnEnable() {
    if (const std::string error = Validate(); !error.empty()) {
        Log::Error("rope \"{}\": {}; the rope is not simulated", GetObject().Name(), error);
        return;
    }
    const auto n = static_cast<std::size_t>(_particleCount);
    // A rope built before with the same particle count skips this block and resumes with its
    // positions, velocities and tears. A changed count lays it anew, since the per-segment vectors
    // would no longer fit.
    if (!_built || _keptPositions.size() != n) {
        Lay(_keptPositions);
        if (!std::all_of(_keptPositions.begin(), _keptPositions.end(), Finite)) {
            Log::Error("rope \"{}\": its start or end point is not a finite position; the rope is not simulated",
                       GetObject().Name());
            // Emptying the vector makes the size test above fail next time, so a later enabling
            // tries the layout again.
            _keptPositions.clear();
            return;
        }
        _keptVelocities.assign(n, Vector3{0.0f});
        _torn.assign(n - 1, false);
        _tearFloor.assign(n - 1, 0.0f);
        _overLimit.assign(n - 1, 0.0f);
        _built = true;
    }
    _solver = &Engine::Require().Get<RopeSolver>();
    _slot = _solver->Add(*this, _keptPositions, _keptVelocities);
}

void SimulatedRope::OnDisable() {
    // The solver's destructor resets both members, so a rope that outlives its solver stops here
    // and keeps its older state.
    if (_slot < 0 || !_solver) return;
    const auto n = static_cast<std::size_t>(_particleCount);
    _keptPositions.resize(n);
    _keptVelocities.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int k = SolverIndex(static_cast<int>(i));
        _keptPositions[i] = _solver->Position(k);
        _keptVelocities[i] = _solver->Velocity(k);
    }
    // Must follow the copy loop, and _slot must be cleared after it: SolverIndex returns -1 as
    // soon as _slot is negative.
    _solver->Remove(_slot);
    _slot = -1;
}

}  // namespace tf::engine
