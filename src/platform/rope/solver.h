#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/physics/shape.h"
#include "platform/rope/kernels.h"

namespace tf::engine {

class SimulatedRope;
class RopeAttachment;

// How many vector lanes the solver's inner loops use. Every width gives the same bits; Auto takes the
// widest that the processor has.
enum class RopeLanes : int { Auto = 0, One = 1, Four = 4, Eight = 8 };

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
    // A rope whose every particle stays within sleepDistance (units) of one place for sleepDelay seconds
    // sleeps: it keeps its particles and contacts where they are and costs next to nothing until
    // something disturbs it (see RopeSolver). A sleepDistance of 0 keeps every rope awake.
    float sleepDistance = 0.01f;
    float sleepDelay = 0.5f;
    // A width that the build or the processor lacks gives the next narrower one (with a warning).
    RopeLanes lanes = RopeLanes::Auto;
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
//
// A rope at rest sleeps (see RopeSolverSettings): its particles stand still, their velocities zero, and
// the contacts it had when it fell asleep are reported on. It wakes at the start of a step when one of
// its pinned ends moves, is pinned or let go, when its constants change (stretching scale, torn
// segments, blueprint values), or when a solid collider that it touched moves or goes, or another one
// comes within its reach.
class RopeSolver final : public EngineSystem {
public:
    static constexpr int kOrder = 200;

    RopeSolver() = default;
    RopeSolver(const RopeSolver&) = delete;
    RopeSolver& operator=(const RopeSolver&) = delete;
    ~RopeSolver() override;

    const RopeSolverSettings& Settings() const { return _settings; }
    // Values below 1 for substeps or iterations are raised to 1; negative friction, margin, sleep
    // distance or delay become 0, a non-finite gravity the default one; relaxation is kept within
    // 1..1.3, an unknown lanes value Auto. Every sleeping rope wakes.
    void SetSettings(const RopeSolverSettings& s);
    // The lanes the solver's loops use: 1, 4 or 8.
    int LaneWidth() const { return _kernels->width; }
    // Whether this build on this processor has a width's lanes (1, 4 or 8).
    static bool HasLanes(int width) { return HasRopeLanes(width); }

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
    int SleepingRopeCount() const;

private:
    friend class SimulatedRope;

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
    using Candidate = RopeCandidate;
    struct Pin {
        int particle;
        Vector3 from, to;
    };
    // Everything of a rope, besides its ends and the colliders around it, that Prepare and CheckTears read.
    using RopeConstants = std::array<float, 12>;
    // What a sleeping rope was when it fell asleep; any difference wakes it.
    struct Rest {
        RopeConstants constants{};
        std::vector<Pin> pins;              // particle relative to the rope's first, at rest: from == to
        std::vector<int> colliders;         // of the solid shapes it had as contact candidates
        std::vector<RopeContact> contacts;  // simplex relative to the rope's first
        Vector3 lo{0.0f}, hi{0.0f};         // its particles' bounds, grown by its reach
        mutable float length = -1.0f;       // SimulatedRope::CurrentLength once asked; -1 before
    };
    // What Prepare wrote a rope's constraint constants from, besides their rest lengths.
    struct Prepared {
        bool valid = false;
        std::size_t particles = 0;  // of the solver: the packed rows' layout
        int first = 0, count = 0;
        float w = 0.0f, alpha = 0.0f, bAlpha = 0.0f, omega = 0.0f;
        bool bending = false;
        int tears = 0;
        bool pinnedStart = false, pinnedEnd = false;
        // The bits of the particles' damping factor and radius, which Prepare writes with their masses.
        std::uint32_t damp = 0, radius = 0;
        bool anyBend = false;  // a result: whether it has a bending constraint
        std::uint32_t rest = 0;  // a result: the bits of the rest length last written
        bool Same(const Prepared& o) const {
            return valid && o.valid && particles == o.particles && first == o.first && count == o.count && w == o.w &&
                   alpha == o.alpha && bAlpha == o.bAlpha && omega == o.omega && bending == o.bending &&
                   tears == o.tears && pinnedStart == o.pinnedStart && pinnedEnd == o.pinnedEnd && damp == o.damp &&
                   radius == o.radius;
        }
    };
    struct Slot {
        SimulatedRope* rope = nullptr;  // nullptr once removed
        int first = 0;
        int count = 0;
        float still = 0.0f;  // seconds its particles have stayed near `since`
        std::vector<float> since;  // each particle's x, then each one's y, then z, when the rope last moved
        bool asleep = false;
        // Whether any of its segments has time beyond its tear limit (a torn one never has: a tear
        // clears them all).
        bool overLimit = false;
        Rest rest;
        std::size_t candidatesFirst = 0, candidatesEnd = 0;  // its candidates in this step
        std::size_t contactsFirst = 0, contactsEnd = 0;      // its contacts in the last report
        Prepared prepared;
    };
    // Particle ranges [first, end) that a step works on.
    struct Range {
        int first, end;
    };

    // A rope's particles join at the end of the arrays; returns its slot.
    int Add(SimulatedRope& rope, const std::vector<Vector3>& positions, const std::vector<Vector3>& velocities);
    void Remove(int slot);
    void Pack();
    void Prepare(float h);
    void GatherShapes();
    void FindCandidates(float dt);
    // f: share of the step done at the substep's end, for the pins' paths. All but the last substep
    // predict the next one's positions as they advance; only the first predicts its own.
    void Substep(float h, float f, bool first, bool last);
    // The length and bending passes of a substep over the predicted positions.
    void ProjectConstraints();
    void Collide();
    void CollideOne(std::size_t candidate, float mu);
    RopeContactArrays ContactArrays();
    void FindBlocks();
    void GuardFinite();
    void CheckTears(float dt, std::vector<std::pair<SimulatedRope*, int>>& torn);
    void Report();
    // Sleep: which sleepers a step wakes (after GatherShapes, before FindRanges and Prepare), which
    // awake ropes fall asleep after it, and the particle ranges of the awake ones.
    void WakeDisturbed();
    void CompareShapes();
    bool Disturbed(const Slot& s);
    void FallAsleep(float dt);
    void FindRanges();
    static RopeConstants Constants(const SimulatedRope& rope);

    RopeSolverSettings _settings;
    // Counts the changes of the particles' positions or ropes (steps and added ropes), from 1.
    std::uint64_t _particleVersion = 1;
    const RopeKernels* _kernels = &ChooseRopeKernels(RopeLanes::Auto);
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
    // The length constraints' constants and multipliers by parity, even ones first (see
    // ProjectConstraints); masks as the bit patterns of all ones or zero.
    std::vector<float> _lenRest, _lenAlpha, _lenInvDen, _lenMask, _lambda;
    // The bending constraints' likewise, those of the first bending pass first.
    std::vector<float> _bendRest, _bendAlpha, _bendInvDen, _bendMask, _bLambda;
    bool _anyBending = false;
    bool _finiteAlphas = true;  // of every awake rope, for ProjectConstraints
    std::vector<int> _particleSlot;
    std::vector<int> _simplexParticle;

    std::vector<Pin> _pins;
    std::vector<Shape> _shapes;
    // Each collider's shape as last gathered, by collider index, with the versions it was read at: a
    // collider whose transform and settings stand gives the same shape again.
    struct ShapeMemo {
        std::uint32_t transformVersion = 0, settingsVersion = 0;
        bool finite = false;
        Shape shape;
    };
    std::vector<ShapeMemo> _shapeMemo;
    // Against the last step's shapes (both in collider order): the shapes that are new or have moved,
    // by index in _shapes, and the colliders that have gone.
    std::vector<Shape> _lastShapes;
    std::vector<char> _shapeKept;  // by index in _shapes: read from its memo
    std::vector<std::size_t> _changedShapes;
    std::vector<int> _goneColliders;
    // The changed shapes as a sleeping rope asks about them: their colliders in order, and the shapes
    // with finite bounds by their low x (then index), so that each rope looks only at those of its own
    // stretch of x; a level's ropes and moving bodies grow together.
    std::vector<int> _changedColliders;
    std::vector<std::pair<float, std::size_t>> _changedByX;
    std::vector<std::size_t> _changedUnbounded;
    float _changedWidthX = 0.0f;
    void SortChangedShapes();
    std::vector<Candidate> _candidates;
    std::vector<Vector3> _runLo, _runHi;  // FindCandidates' bounds of a rope's runs of particles
    std::vector<int> _nearShapes;         // and the shapes whose bounds meet the rope's
    // What each candidate met during the step, by candidate: whether it touched (all bits set), and at
    // its deepest moment the distance, the surface point and the normal.
    std::vector<std::uint32_t> _hitTouched;
    std::vector<float> _hitDeepest, _hitPx, _hitPy, _hitPz, _hitNx, _hitNy, _hitNz;
    // The order in which Collide takes the candidates, fixed for a step: a candidate index, with
    // kFourOnBox set for four in a row on one box and of consecutive particles, kOnCapsule for two to
    // four in a row on one capsule, kSomeOnBox for two to four in a row on one box otherwise; those with
    // kOnCapsule set have their count less one from bit kCountShift.
    static constexpr std::uint32_t kFourOnBox = 1u << 31, kOnCapsule = 1u << 30, kSomeOnBox = kFourOnBox | kOnCapsule;
    static constexpr int kCountShift = 28;
    static constexpr std::uint32_t kIndexBits = (1u << kCountShift) - 1;
    static int BlockCount(std::uint32_t block) {
        return block & kOnCapsule ? static_cast<int>(block >> kCountShift & 3u) + 1 : 4;
    }
    std::vector<std::uint32_t> _blocks;
    // Per shape, each constant that the box or capsule lanes use, four times over (see GatherShapes).
    std::vector<float> _shapeLanes;
    // The shapes' bounds, four shapes to a block (see GatherShapes).
    std::vector<float> _shapeBounds;
    std::vector<RopeContact> _contacts;
    std::vector<int> _badSlots;
    // The awake ropes' particles: exact ranges for the per-particle loops, and the same grown to whole
    // blocks of eight for the constraint passes, whose vector lanes and parity follow the array's
    // index (a sleeping particle inside a block has no mass, so the passes leave it where it is).
    std::vector<Range> _awake, _passRanges;
    std::vector<float> _stretch;  // CheckTears' stretch of each segment of a rope
};

}  // namespace tf::engine
