#pragma once
#include <cstdint>
#include <string_view>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace tf::engine {

// Local pose relative to the parent and the world pose derived from it (cached, recomputed lazily).
// Every scene object has exactly one, as its first component.
class Transform final : public Component {
public:
    Transform() = default;

    Vector3 LocalPosition() const { return _localPosition; }
    Quaternion LocalRotation() const { return _localRotation; }
    Vector3 LocalScale() const { return _localScale; }
    Vector3 LocalEulerAngles() const { return EulerAngles(_localRotation); }
    void SetLocalPosition(const Vector3& p);
    void SetLocalRotation(const Quaternion& r);
    void SetLocalScale(const Vector3& s);
    void SetLocalEulerAngles(const Vector3& degrees) { SetLocalRotation(Euler(degrees)); }
    void SetLocalPositionAndRotation(const Vector3& p, const Quaternion& r);

    Vector3 Position() const {
        if (_dirty) Recompute();
        return Vector3(_localToWorld[3]);
    }
    Quaternion Rotation() const {
        if (_dirty) Recompute();
        return _worldRotation;
    }
    Vector3 LossyScale() const;
    Vector3 EulerAnglesWorld() const { return EulerAngles(Rotation()); }
    void SetPosition(const Vector3& p);
    void SetRotation(const Quaternion& r);
    void SetEulerAnglesWorld(const Vector3& degrees) { SetRotation(Euler(degrees)); }
    void SetPositionAndRotation(const Vector3& p, const Quaternion& r);

    Vector3 Forward() const { return Rotation() * Vec3::Forward; }
    Vector3 Right() const { return Rotation() * Vec3::Right; }
    Vector3 Up() const { return Rotation() * Vec3::Up; }
    void SetForward(const Vector3& forward) { SetRotation(LookRotation(forward)); }

    void Translate(const Vector3& worldDelta) { SetPosition(Position() + worldDelta); }
    void Rotate(const Vector3& localEulerDegrees) { SetLocalRotation(_localRotation * Euler(localEulerDegrees)); }
    void LookAt(const Vector3& worldTarget, const Vector3& up = Vec3::Up);

    Vector3 TransformPoint(const Vector3& local) const;
    Vector3 InverseTransformPoint(const Vector3& world) const;
    Vector3 TransformDirection(const Vector3& local) const { return Rotation() * local; }
    Vector3 InverseTransformDirection(const Vector3& world) const;
    const Matrix4& LocalToWorld() const {
        if (_dirty) Recompute();
        return _localToWorld;
    }
    Matrix4 WorldToLocal() const;

    Transform* Parent() const;
    Transform* Root();
    // Re-parents the object (nullptr: to its scene's roots). With `worldPositionStays` the world pose is
    // kept, else the local pose. A parent inside this object's own subtree is refused.
    bool SetParent(Transform* parent, bool worldPositionStays = true);
    std::size_t ChildCount() const;
    Transform* GetChild(std::size_t index) const;
    // A child by name, or a path of names separated by '/'.
    Transform* Find(std::string_view path) const;
    bool IsChildOf(const Transform& ancestor) const;
    int SiblingIndex() const;

    // Grows each time the world pose may have changed; lets mirrors (physics) skip unchanged ones.
    std::uint32_t ChangeVersion() const { return _version; }

    // While a transform is watched (counted: each Watch() wants its Unwatch()), each change of its world
    // pose, and each change its components report through Touched(), grows a counter of the current
    // engine. A cache over a few transforms that seldom move rechecks only when the counter has grown:
    // other transforms and other engines never grow it, other watched ones merely cost a recheck.
    void Watch() { ++_watchers; }
    void Unwatch() { _watchers -= _watchers > 0 ? 1 : 0; }
    void Touched() {
        if (_watchers) NoteWatchedChange();
    }
    static std::uint64_t WatchedChanges();

private:
    friend class SceneObject;
    void MarkDirty();
    void Recompute() const;
    void RecomputeOne() const;  // from a clean parent
    static void NoteWatchedChange();

    Vector3 _localPosition{0.0f};
    Quaternion _localRotation = IdentityRotation();
    Vector3 _localScale{1.0f};
    mutable Matrix4 _localToWorld{1.0f};
    mutable Quaternion _worldRotation = IdentityRotation();
    mutable bool _dirty = true;
    std::uint32_t _version = 1;
    std::uint32_t _watchers = 0;
};

}  // namespace tf::engine
