#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/physics/shape.h"

namespace tf::engine {

namespace io {
template <class T>
class TypeBuilder;
}

class Rigidbody;
class PhysicsWorld;

// A volume of an object: solid (other bodies rest on it) or a trigger (reports who enters and leaves).
// Follows its transform, parents and scale included.
class Collider : public Component {
public:
    ~Collider() override;

    // Offset of the shape in the object's local space.
    Vector3 Center() const { return _center; }
    void SetCenter(const Vector3& c);
    bool IsTrigger() const { return _isTrigger; }
    void SetTrigger(bool trigger);

    // Stable number of this collider in the engine's ColliderRegistry, given when it first wakes and
    // never reused within the engine; -1 before that.
    int Index() const { return _index; }

    // The shape in world space as of now (reads the transform).
    virtual ColliderShape WorldShape() const = 0;

    // The rigid body on this object or the nearest ancestor, if any.
    Rigidbody* AttachedRigidbody() const;

    // Grows each time the shape's settings change (centre, size, trigger flag); together with the
    // transform's ChangeVersion() it tells a mirror whether the world shape may differ.
    std::uint32_t SettingsVersion() const { return _settingsVersion; }

protected:
    // The settings every collider shares (`_center`, `_isTrigger`), for the shapes' Describe().
    template <class T>
    static void DescribeCommon(io::TypeBuilder<T>& t);

    Collider() = default;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void SettingsChanged();

    Vector3 _center{0.0f};
    bool _isTrigger = false;

private:
    friend class PhysicsWorld;
    PhysicsWorld* _world = nullptr;
    int _index = -1;
    std::uint32_t _settingsVersion = 1;
};

class SphereCollider final : public Collider {
public:
    float Radius() const { return _radius; }
    void SetRadius(float r);
    ColliderShape WorldShape() const override;

    static void Describe(io::TypeBuilder<SphereCollider>& t);

private:
    float _radius = 0.5f;
};

// An oriented box; `Size` is the full edge lengths before scale.
class BoxCollider final : public Collider {
public:
    Vector3 Size() const { return _size; }
    void SetSize(const Vector3& s);
    ColliderShape WorldShape() const override;

    static void Describe(io::TypeBuilder<BoxCollider>& t);

private:
    Vector3 _size{1.0f};
};

// Upright capsule along the local y axis; `Height` is the full height, caps included.
class CapsuleCollider final : public Collider {
public:
    float Radius() const { return _radius; }
    void SetRadius(float r);
    float Height() const { return _height; }
    void SetHeight(float h);
    ColliderShape WorldShape() const override;

    static void Describe(io::TypeBuilder<CapsuleCollider>& t);

private:
    float _radius = 0.5f;
    float _height = 2.0f;
};

// The engine's single instance (Engine::Get<ColliderRegistry>()): collider index -> owning collider.
// An index stays valid for the engine's life; its entry is empty once the collider is destroyed.
class ColliderRegistry {
public:
    // The collider with this index; nullptr if out of range or destroyed.
    Collider* Get(int index) const;
    // One past the highest index given so far (entries of destroyed colliders included).
    int Count() const { return static_cast<int>(_entries.size()); }

    // Calls f(Collider&) for every live collider (enabled, object active) in ascending index order.
    // Colliders added during the visit are not visited; removed ones are skipped.
    template <class F>
    void ForEachLive(F&& f) const {
        const std::size_t n = _entries.size();
        for (std::size_t i = 0; i < n; ++i)
            if (Collider* c = _entries[i]; c && c->IsLive()) f(*c);
    }
    // The live colliders in ascending index order.
    std::vector<Collider*> Live() const;

private:
    friend class Collider;
    int Add(Collider& c);
    void Remove(int index);
    std::vector<Collider*> _entries;
};

}  // namespace tf::engine
