#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/physics/shape.h"

namespace tf::engine {

class SimulatedRope;
class RopeAttachment;

struct RopeSolverSettings {
    int substeps = 8;    // equal substeps per physics step
    int iterations = 1;  // constraint passes per substep
    Vector3 gravity{0.0f, -9.81f, 0.0f};  // m/s^2
    // Coulomb friction of particles on colliders; one coefficient serves static and kinetic friction.
    float friction = 0.5f;
    // Over-relaxation of the constraint passes, 1 (none) to 1.3: carries a pull along the rope faster and
    // leaves less stretch for the same number of passes. Above about 1.3 a hanging rope starts to jitter.
    float relaxation = 1.2f;
    // Extra distance (units) at which a particle becomes a contact candidate for a step.
    float contactMargin = 0.02f;
};

// One particle touching one collider during the last step.
struct RopeContact {
    int simplex = -1;   // particle group of the solver: SimplexParticle() turns it into a particle
    int collider = -1;  // Collider::Index() in the engine's ColliderRegistry
    Vector3 point{0.0f};   // on the collider's surface, world
    Vector3 normal{0.0f};  // out of the collider, world
    float distance = 0.0f; // of the particle's centre from the surface at the deepest moment
};

// The engine's rope world (Engine::Get<RopeSolver>()): every enabled SimulatedRope has its particles
// here, in contiguous arrays, and is stepped after the rigid bodies in each physics step. Particle
// indices are stable from one step's start to the next; a removed rope's particles are packed away at
// the start of the following step.
class RopeSolver final : public EngineSystem {
public:
    static constexpr int kOrder = 200;

    RopeSolver() = default;
    RopeSolver(const RopeSolver&) = delete;
    RopeSolver& operator=(const RopeSolver&) = delete;
    ~RopeSolver() override;

    const RopeSolverSettings& Settings() const { return _settings; }
    // Values below 1 for substeps or iterations are raised to 1; negative friction or margin become 0,
    // a non-finite gravity the default one; relaxation is kept within 1..1.3.
    void SetSettings(const RopeSolverSettings& s);

    void FixedStep(float dt) override;

    // Raised after each step (also when nobody touches anything) with the step's contacts, ordered by
    // particle, then collider index. The list stays valid until the next step.
    Event<RopeSolver, RopeSolver&, const std::vector<RopeContact>&> ContactReport;
    const std::vector<RopeContact>& Contacts() const { return _contacts; }

    // Particles of every rope in the solver, removed ropes included until the next step packs them.
    int ParticleCount() const { return static_cast<int>(_x.size()); }
    Vector3 Position(int particle) const;
    Vector3 Velocity(int particle) const;

    // Simplex table: contacts are made per particle, so each simplex is one particle.
    int SimplexCount() const { return static_cast<int>(_simplexParticle.size()); }
    int SimplexParticle(int simplex) const;
    // Particle-to-rope table: the rope that owns a particle; nullptr when out of range or removed.
    SimulatedRope* RopeOfParticle(int particle) const;

    int RopeCount() const;  // ropes present now

private:
    friend class SimulatedRope;

    struct Slot {
        SimulatedRope* rope = nullptr;  // nullptr once removed
        int first = 0;
        int count = 0;
    };
    struct Shape {
        ColliderShape::Kind kind;
        Vector3 center;
        Vector3 axis;  // capsule
        Vector3 ax, ay, az;  // box axes
        Vector3 half;
        float radius, halfHeight;
        Vector3 lo, hi;  // bounds
        int collider;
    };
    struct Candidate {
        int particle;
        int shape;
    };
    struct Pin {
        int particle;
        Vector3 from, to;
    };

    // A rope's particles join at the end of the arrays; returns its slot.
    int Add(SimulatedRope& rope, const std::vector<Vector3>& positions, const std::vector<Vector3>& velocities);
    void Remove(int slot);
    void Pack();
    void Prepare(float h);
    void GatherShapes();
    void FindCandidates(float dt);
    // f: share of the step done at the substep's end, for the pins' paths.
    void Substep(float h, float f);
    void Collide();
    void CollideOne(std::size_t candidate, float mu);
    template <int N>
    int CollideBoxLanes(const std::size_t* first, float mu);
    void FindBlocks();
    void GuardFinite();
    void CheckTears(float dt, std::vector<std::pair<SimulatedRope*, int>>& torn);
    void Report();

    RopeSolverSettings _settings;
    std::vector<Slot> _slots;
    bool _dirty = false;

    // Structure of arrays, one entry per particle. Length constraint `a` joins particles a and a+1,
    // bending constraint `a` joins a and a+2; an absent constraint has a zero mask and inverse
    // denominator, so the inner loops never branch on rope boundaries.
    std::vector<float> _x, _y, _z;     // positions at the start of the substep
    std::vector<float> _px, _py, _pz;  // predicted positions
    std::vector<float> _vx, _vy, _vz;
    std::vector<float> _w;             // inverse mass; 0 while pinned
    std::vector<float> _damp;          // velocity factor per substep
    std::vector<float> _r;             // collision radius
    std::vector<float> _rest, _alpha, _invDen, _lambda;       // length constraints
    std::vector<float> _bRest, _bAlpha, _bInvDen, _bLambda;   // bending constraints
    std::vector<std::uint32_t> _mask, _bMask;
    // The length constraints' constants by parity, even ones first (see ProjectLengths); _lambda is kept
    // in the same order.
    std::vector<float> _lenRest, _lenAlpha, _lenInvDen, _lenMask;
    // The bending constraints' likewise, those of the first bending pass first; _bLambda follows.
    std::vector<float> _bendRest, _bendAlpha, _bendInvDen, _bendMask;
    bool _anyBending = false;
    std::vector<int> _particleSlot;
    std::vector<int> _simplexParticle;

    std::vector<Pin> _pins;
    std::vector<Shape> _shapes;
    std::vector<Candidate> _candidates;
    // What each candidate met during the step, by candidate: whether it touched (all bits set), and at
    // its deepest moment the distance, the surface point and the normal.
    std::vector<std::uint32_t> _hitTouched;
    std::vector<float> _hitDeepest, _hitPx, _hitPy, _hitPz, _hitNx, _hitNy, _hitNz;
    // The order in which Collide takes the candidates, fixed for a step: a candidate index, with
    // kFourOnBox set for four in a row on one box and of consecutive particles.
    static constexpr std::uint32_t kFourOnBox = 1u << 31;
    std::vector<std::uint32_t> _blocks;
    // Per shape, each constant that the box lanes use, four times over (see GatherShapes).
    std::vector<float> _shapeLanes;
    std::vector<RopeContact> _contacts;
    std::vector<int> _badSlots;
};

}  // namespace tf::engine
