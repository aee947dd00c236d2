/*
 * Works out world-space shapes from each collider's settings and its transform on request, and
 * keeps the numbered table of colliders. Waking takes an index from the registry before the
 * physics world is told; destruction empties the registry entry, and the destructor notifies the
 * world last. Setting changes, enabling, disabling and destruction all touch the transform, so
 * that its watchers learn of changes in which nothing moved.
 */
#include "platform/physics/collider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/core.h"
#include "platform/io/registry.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/world.h"

namespace tf::engine {

namespace {
Vector3 Abs(const Vector3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
float MaxComponent(const Vector3& v) { return std::max({v.x, v.y, v.z}); }

void BaseShape(const Collider& c, const Vector3& center, ColliderShape& s) {
    const Transform& t = c.GetTransform();
    s.center = t.TransformPoint(center);
    s.rotation = t.Rotation();
}
}  // namespace

// ---------------------------------------------------------------- Collider

Collider::~Collider() {
    if (_world) _world->ColliderGone(*this);
}

void Collider::SetCenter(const Vector3& c) {
    _center = c;
    SettingsChanged();
}

void Collider::SetTrigger(bool trigger) {
    if (_isTrigger == trigger) return;
    _isTrigger = trigger;
    SettingsChanged();
}

// Watchers of the transform (the navigation mesh) see the collider's own changes too.
void Collider::SettingsChanged() {
    // Both lines are needed: the touch gets a watcher to look again, as NavMeshWorld::Mesh skips
    // its check while Transform::WatchedChanges() stands still, and the version then shows which
    // collider changed.
    ++_settingsVersion;
    GetTransform().Touched();
}

Rigidbody* Collider::AttachedRigidbody() const { return GetObject().GetComponentInParent<Rigidbody>(); }

void Collider::Awake() {
    Engine& e = Engine::Require();
    _index = e.Get<ColliderRegistry>().Add(*this);
    _world = &PhysicsWorld::Of(e);
    _world->ColliderAwake(*this);
}

// Enabling alters no setting, so the version stays; the navigation mesh finds the change by
// comparing IsLive() with its state at the build.
void Collider::OnEnable() { GetTransform().Touched(); }

void Collider::OnDisable() {
    GetTransform().Touched();
    if (_world) _world->ColliderDisabled(*this);
}

void Collider::OnDestroy() {
    GetTransform().Touched();
    // Unlike Awake, this tolerates an engine or registry that is not there. An index of -1 means
    // the collider was never registered.
    if (Engine* e = Engine::Current(); e && _index >= 0)
        if (auto* reg = e->TryGet<ColliderRegistry>()) reg->Remove(_index);
}

template <class T>
void Collider::DescribeCommon(io::TypeBuilder<T>& t) {
    t.Field("_center", &Collider::_center);
    t.Field("_isTrigger", &Collider::_isTrigger);
}

// ---------------------------------------------------------------- Shapes

void SphereCollider::SetRadius(float r) {
    // With 0 as the first argument, a NaN radius also ends up as 0.
    _radius = std::max(0.0f, r);
    SettingsChanged();
}

// A sphere stays a sphere under any scale: its radius follows the largest axis of the scale.
ColliderShape SphereCollider::WorldShape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Sphere;
    BaseShape(*this, _center, s);
    // Radius 0.5 under scale (1, -3, 2) gives 0.5 * 3 = 1.5; without Abs the mirrored axis would
    // lose to 2.
    s.radius = _radius * MaxComponent(Abs(GetTransform().LossyScale()));
    return s;
}

void SphereCollider::Describe(io::TypeBuilder<SphereCollider>& t) {
    DescribeCommon(t);
    t.Field("_radius", &SphereCollider::_radius).Positive();
}

void BoxCollider::SetSize(const Vector3& s) {
    _size = Abs(s);
    SettingsChanged();
}

ColliderShape BoxCollider::WorldShape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Box;
    BaseShape(*this, _center, s);
    // Size (2, 1, 4) under scale (1, -2, 0.5) gives half extents (1, 1, 1).
    s.halfExtents = 0.5f * _size * Abs(GetTransform().LossyScale());
    return s;
}

void BoxCollider::Describe(io::TypeBuilder<BoxCollider>& t) {
    DescribeCommon(t);
    t.Field("_size", &BoxCollider::_size);
}

void CapsuleCollider::SetRadius(float r) {
    _radius = std::max(0.0f, r);
    SettingsChanged();
}

void CapsuleCollider::SetHeight(float h) {
    _height = std::max(0.0f, h);
    SettingsChanged();
}

// The radius follows the larger of the two cross axes of the scale, the height the y axis; a height
// below the diameter leaves a sphere.
ColliderShape CapsuleCollider::WorldShape() const {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Capsule;
    BaseShape(*this, _center, s);
    const Vector3 scale = Abs(GetTransform().LossyScale());
    s.radius = _radius * std::max(scale.x, scale.z);
    // Half the straight part between the caps. At scale 1, radius 0.5 and height 2 give 1 - 0.5 =
    // 0.5; height 0.8 gives 0.4 - 0.5, held at 0.
    s.halfHeight = std::max(0.0f, 0.5f * _height * scale.y - s.radius);
    return s;
}

void CapsuleCollider::Describe(io::TypeBuilder<CapsuleCollider>& t) {
    DescribeCommon(t);
    t.Field("_radius", &CapsuleCollider::_radius).Positive();
    t.Field("_height", &CapsuleCollider::_height).Positive();
}

// ---------------------------------------------------------------- Registry

Collider* ColliderRegistry::Get(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    Collider* c = _entries[static_cast<std::size_t>(index)];
    // Tests IsAlive() where ForEachLive tests IsLive(), so a collider that is merely disabled is
    // still found by its index.
    return c && c->IsAlive() ? c : nullptr;
}

std::vector<Collider*> ColliderRegistry::Live() const {
    std::vector<Collider*> out;
    ForEachLive([&](Collider& c) { out.push_back(&c); });
    return out;
}

int ColliderRegistry::Add(Collider& c) {
    // Entries are only appended, and Remove empties one without erasing it, so the indices already
    // given out stay right.
    _entries.push_back(&c);
    return Count() - 1;
}

void ColliderRegistry::Remove(int index) {
    if (index >= 0 && index < Count()) _entries[static_cast<std::size_t>(index)] = nullptr;
}

}  // namespace tf::engine
