#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/core.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

namespace tf::engine {

// The one way physics calls a component's trigger hooks (they are protected).
class PhysicsDispatch {
public:
    static void TriggerEnter(Component& receiver, Collider& other);
    static void TriggerExit(Component& receiver, Collider& other);
};

// The engine's physics world: a Bullet dynamics world mirroring the live colliders and rigid bodies.
// Its physics step (kOrder 100) syncs moved colliders, steps the bodies and writes their poses back to
// the transforms; trigger callbacks follow in TriggerStep (kOrder 300), after the rope solver.
//
// Trigger rules: a pair of live colliders is reported when at least one is a trigger and at least one
// belongs to a live rigid body (two colliders of one body never). Both objects are told, each with the
// other collider: first the trigger's object (the lower index when both are triggers), then the other.
// Per step, exits are reported before enters, each by ascending (lower index, higher index) pair. A
// collider disabled, deactivated or destroyed while inside is reported as leaving at the next trigger
// step or at the end of the frame, whichever comes first.
class PhysicsWorld final : public EngineSystem {
public:
    static constexpr int kOrder = 100;

    PhysicsWorld();
    ~PhysicsWorld() override;

    // The current engine's world, with its trigger step joined to the frame.
    static PhysicsWorld& Of(Engine& engine);
    static PhysicsWorld& Current() { return Of(Engine::Require()); }

    void FixedStep(float dt) override;
    void EndOfFrame() override;

    Vector3 Gravity() const { return _gravity; }
    void SetGravity(const Vector3& g);

    std::vector<Collider*> OverlapSphere(const Vector3& center, float radius, QueryTriggers triggers);
    bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit,
                 QueryTriggers triggers);

    // Runs the trigger diff and callbacks (TriggerStep's hook).
    void DispatchTriggers();

    // Number of trigger pairs currently inside each other (for tests and diagnostics).
    std::size_t OverlapPairCount() const { return _overlaps.size(); }
    // Pairs that the last trigger pass handed to the narrow phase: only those that can give an event.
    std::size_t TriggerPairsTested() const { return _pairsTested; }

    // ---- Used by Collider and Rigidbody ----
    void ColliderAwake(Collider& c);
    void ColliderDisabled(Collider& c);
    void ColliderGone(Collider& c);  // its memory is about to go
    int BodyAwake(Rigidbody& rb);
    void BodyChanged(Rigidbody& rb);  // settings changed: mass, kind, gravity, constraints, drag
    void BodyGone(Rigidbody& rb);
    void BodyEnabledChanged() { ++_bodyEpoch; }
    Vector3 BodyVelocity(const Rigidbody& rb) const;
    void SetBodyVelocity(Rigidbody& rb, const Vector3& v);
    Vector3 BodyAngularVelocity(const Rigidbody& rb) const;
    void SetBodyAngularVelocity(Rigidbody& rb, const Vector3& w);
    void AddBodyForce(Rigidbody& rb, const Vector3& f, ForceMode mode);
    void MoveBody(Rigidbody& rb, const Vector3* position, const Quaternion* rotation);
    Vector3 BodyPosition(const Rigidbody& rb) const;
    Quaternion BodyRotation(const Rigidbody& rb) const;

private:
    struct Impl;
    struct Pair {
        int a, b;  // collider indices, a < b
        friend bool operator==(const Pair&, const Pair&) = default;
        friend auto operator<=>(const Pair&, const Pair&) = default;
    };
    struct PendingExit {
        Collider* a;
        Collider* b;  // either is nulled when its memory goes
    };

    void Sync(bool stepFollows = false);
    bool SyncCollider(std::size_t index);
    void FlushPendingExits();
    void Deliver(Collider& a, Collider& b, bool enter);

    std::unique_ptr<Impl> _impl;
    Vector3 _gravity{0.0f, -9.81f, 0.0f};
    std::vector<Pair> _overlaps;  // sorted
    std::vector<PendingExit> _pendingExits;
    // Working lists of the trigger pass, kept so that a steady frame allocates nothing.
    std::vector<Pair> _scanned, _exits, _enters;
    std::vector<PendingExit> _flushing;
    std::size_t _pairsTested = 0;
    std::uint64_t _bodyEpoch = 1;
};

// Trigger enter/exit callbacks of each physics step, after the rope solver.
class TriggerStep final : public EngineSystem {
public:
    static constexpr int kOrder = 300;
    void FixedStep(float) override;
    PhysicsWorld* world = nullptr;
};

}  // namespace tf::engine
