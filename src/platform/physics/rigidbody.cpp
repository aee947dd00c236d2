/*
 * Holds a body's settings and leaves its motion to the physics world. Setters store the value here
 * and then report the change, while velocities, forces and moves are handed straight over without
 * a copy being kept. The world is known only from Awake on: before that, settings are still
 * stored, velocities read as zero, the pose comes from the transform, and forces and moves are
 * dropped.
 */
#include "platform/physics/rigidbody.h"

#include <algorithm>
#include <cmath>

#include "platform/io/registry.h"
#include "platform/physics/world.h"

namespace tf::engine {

Rigidbody::~Rigidbody() {
    if (_world) _world->BodyGone(*this);
}

void Rigidbody::Awake() {
    _world = &PhysicsWorld::Of(Engine::Require());
    _slot = _world->BodyAwake(*this);
}

void Rigidbody::OnEnable() {
    // Enabling, disabling and destruction send this same call, which carries neither the body nor
    // its new state.
    if (_world) _world->BodyEnabledChanged();
}

void Rigidbody::OnDisable() {
    if (_world) _world->BodyEnabledChanged();
}

void Rigidbody::OnDestroy() {
    if (_world) _world->BodyEnabledChanged();
}

namespace {
void Changed(PhysicsWorld* w, Rigidbody& rb) {
    if (w) w->BodyChanged(rb);
}
}  // namespace

void Rigidbody::SetKinematic(bool kinematic) {
    _isKinematic = kinematic;
    Changed(_world, *this);
}

void Rigidbody::SetUseGravity(bool use) {
    _useGravity = use;
    Changed(_world, *this);
}

void Rigidbody::SetMass(float mass) {
    // A bad mass is refused, not clamped as drag is. Zero, negatives and NaN fail mass > 0;
    // infinity passes that and is caught by isfinite. The old mass stays and the world is not
    // told.
    if (!(mass > 0.0f) || !std::isfinite(mass)) {
        Log::Warning("Rigidbody on '{}': mass {} refused, keeping {}", GetObject().Name(), mass, _mass);
        return;
    }
    _mass = mass;
    Changed(_world, *this);
}

void Rigidbody::SetDrag(float drag) {
    _drag = std::clamp(drag, 0.0f, 1.0f);
    Changed(_world, *this);
}

void Rigidbody::SetAngularDrag(float drag) {
    _angularDrag = std::clamp(drag, 0.0f, 1.0f);
    Changed(_world, *this);
}

std::uint32_t Rigidbody::Constraints() const {
    std::uint32_t k = FreezeNone;
    if (_freezeRotation || _freezeRotationX) k |= FreezeRotationX;
    if (_freezeRotation || _freezeRotationY) k |= FreezeRotationY;
    if (_freezeRotation || _freezeRotationZ) k |= FreezeRotationZ;
    if (_freezePositionX) k |= FreezePositionX;
    if (_freezePositionY) k |= FreezePositionY;
    if (_freezePositionZ) k |= FreezePositionZ;
    return k;
}

void Rigidbody::SetConstraints(std::uint32_t k) {
    // Cleared first, or Constraints() would go on reporting all three rotation axes frozen
    // whatever k says. From here on the axis flags alone hold the rotation freeze.
    _freezeRotation = false;
    _freezeRotationX = k & FreezeRotationX;
    _freezeRotationY = k & FreezeRotationY;
    _freezeRotationZ = k & FreezeRotationZ;
    _freezePositionX = k & FreezePositionX;
    _freezePositionY = k & FreezePositionY;
    _freezePositionZ = k & FreezePositionZ;
    Changed(_world, *this);
}

void Rigidbody::SetFreezeRotation(bool freeze) {
    // Starts from the current mask, so bits outside FreezeRotation keep their value. Freezing and
    // then unfreezing clears the rotation bits; it does not bring back the ones set before.
    SetConstraints(freeze ? (Constraints() | FreezeRotation) : (Constraints() & ~std::uint32_t{FreezeRotation}));
}

Vector3 Rigidbody::Velocity() const { return _world ? _world->BodyVelocity(*this) : Vector3{0.0f}; }
void Rigidbody::SetVelocity(const Vector3& v) {
    if (_world) _world->SetBodyVelocity(*this, v);
}
Vector3 Rigidbody::AngularVelocity() const { return _world ? _world->BodyAngularVelocity(*this) : Vector3{0.0f}; }
void Rigidbody::SetAngularVelocity(const Vector3& w) {
    if (_world) _world->SetBodyAngularVelocity(*this, w);
}
void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
    if (_world) _world->AddBodyForce(*this, force, mode);
}
void Rigidbody::MovePosition(const Vector3& position) {
    // Position and rotation share one world call; null marks the part that this call leaves out.
    if (_world) _world->MoveBody(*this, &position, nullptr);
}
void Rigidbody::MoveRotation(const Quaternion& rotation) {
    if (_world) _world->MoveBody(*this, nullptr, &rotation);
}
Vector3 Rigidbody::Position() const { return _world ? _world->BodyPosition(*this) : GetTransform().Position(); }
Quaternion Rigidbody::Rotation() const { return _world ? _world->BodyRotation(*this) : GetTransform().Rotation(); }

void Rigidbody::Describe(io::TypeBuilder<Rigidbody>& t) {
    // Fields are bound directly, not through the setters, so the limits that SetMass and the drag
    // setters keep are declared again here.
    t.Field("_mass", &Rigidbody::_mass).Positive();
    t.Field("_drag", &Rigidbody::_drag).Range(0.0, 1.0);
    t.Field("_angularDrag", &Rigidbody::_angularDrag).Range(0.0, 1.0);
    t.Field("_isKinematic", &Rigidbody::_isKinematic);
    t.Field("_useGravity", &Rigidbody::_useGravity);
    // Rotation can be described by this one flag or by the three axis flags; Constraints() merges
    // them, so either is enough to freeze an axis.
    t.Field("_freezeRotation", &Rigidbody::_freezeRotation);
    t.Field("_freezeRotationX", &Rigidbody::_freezeRotationX);
    t.Field("_freezeRotationY", &Rigidbody::_freezeRotationY);
    t.Field("_freezeRotationZ", &Rigidbody::_freezeRotationZ);
    t.Field("_freezePositionX", &Rigidbody::_freezePositionX);
    t.Field("_freezePositionY", &Rigidbody::_freezePositionY);
    t.Field("_freezePositionZ", &Rigidbody::_freezePositionZ);
}

}  // namespace tf::engine
