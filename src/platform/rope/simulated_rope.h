#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/rope/blueprint.h"

namespace tf::engine {

namespace io {
template <class T>
class TypeBuilder;
}

class RopeSolver;
class RopeAttachment;

// Where and how a rope tore.
struct RopeTearInfo {
    int segment = -1;    // the torn segment, counted from the rope's start particle
    int particleA = -1;  // solver indices of the two particles it joined
    int particleB = -1;
    Vector3 position{0.0f};  // midpoint of the segment when it tore, world
    float stretch = 0.0f;    // its length over its unscaled rest length at that moment
};

// A rope of particles in the engine's RopeSolver, built from its blueprint when it is first enabled:
// laid from the start point towards the end point (sagging in a V when it is longer than their
// distance). While disabled it leaves the solver and keeps its particles' state for its next enabling.
class SimulatedRope final : public Component, public RopeBlueprint {
public:
    SimulatedRope() = default;
    explicit SimulatedRope(const RopeBlueprint& blueprint) : RopeBlueprint(blueprint) {}

    const RopeBlueprint& Blueprint() const { return *this; }

    // Where the rope is laid when first enabled; without a start point it starts at its own object,
    // without an end point it runs along its object's forward axis.
    void SetEnds(Transform* start, Transform* end) { _startPoint = start; _endPoint = end; }

    // Sum of the unscaled rest lengths of its segments.
    float RestLength() const { return RopeBlueprint::RestLength(); }
    // Sum of the lengths of its intact segments, from the particles as they are now.
    float CurrentLength() const;

    // Factor on the rest length of every length constraint. Values that are not finite and positive
    // are refused (logged, the scale stays).
    float StretchingScale() const { return _stretchingScale; }
    void SetStretchingScale(float scale);

    bool TearingEnabled() const { return _tearingEnabled; }
    void SetTearingEnabled(bool on) { _tearingEnabled = on; }
    bool IsTorn() const { return _tearCount > 0; }
    int TearCount() const { return _tearCount; }
    bool SegmentTorn(int segment) const;

    // Raised after the step in which a segment tore, once per tear, with this rope and where it tore.
    Event<SimulatedRope, SimulatedRope&, const RopeTearInfo&> Torn;

    // Particles of the rope while it is in the solver (0 otherwise).
    int ActiveParticleCount() const { return _slot >= 0 ? _particleCount : 0; }
    // Solver index of the rope's particle `i` (0 = start), or -1 when out of range or not in the solver.
    int SolverIndex(int i) const;
    // World position of the rope's particle `i`, clamped to the rope's particles.
    Vector3 ParticlePosition(int i) const;
    // The solver that holds the rope, or nullptr while it is not in one.
    RopeSolver* Solver() const { return _slot >= 0 ? _solver : nullptr; }
    // Whether the solver has put the rope to sleep, at rest (see RopeSolver).
    bool IsSleeping() const;

    static void Describe(io::TypeBuilder<SimulatedRope>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class RopeSolver;
    friend class RopeAttachment;

    void Lay(std::vector<Vector3>& positions) const;
    void RaiseTorn(const RopeTearInfo& info) { Torn.Invoke(*this, info); }

    Ref<Transform> _startPoint;
    Ref<Transform> _endPoint;
    float _stretchingScale = 1.0f;
    bool _tearingEnabled = true;

    RopeSolver* _solver = nullptr;
    int _slot = -1;
    int _tearCount = 0;
    bool _built = false;
    bool _nonFiniteLogged = false;
    std::vector<bool> _torn;            // per segment
    // Per segment, its stretch when the rope last tore. A tear releases the tension, but the solver
    // takes a few steps to pull the pieces back, so until a segment is stretched beyond this again the
    // leftover stretch does not tear it.
    std::vector<float> _tearFloor;
    std::vector<float> _overLimit;  // per segment, seconds it has stayed beyond the tear limit
    std::vector<Vector3> _keptPositions, _keptVelocities;  // while out of the solver
    std::vector<Ref<RopeAttachment>> _attachments;
    // CurrentLength as last summed in the solver, and the solver's particle version it was summed at:
    // the game asks every frame, the particles move only in a step.
    mutable float _length = 0.0f;
    mutable std::uint64_t _lengthVersion = 0;
};

}  // namespace tf::engine
