#pragma once
#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace tf::engine {

namespace io {
template <class T>
class TypeBuilder;
}

class PhysicsWorld;

enum class ForceMode {
    Force,           // mass * distance / s², applied over the step
    Acceleration,    // distance / s², applied over the step, mass ignored
    Impulse,         // mass * distance / s, at once
    VelocityChange,  // distance / s, at once, mass ignored
};

// Axes along or about which a dynamic body may not move; world axes.
enum RigidbodyConstraints : std::uint32_t {
    FreezeNone = 0,
    FreezePositionX = 1u << 0,
    FreezePositionY = 1u << 1,
    FreezePositionZ = 1u << 2,
    FreezeRotationX = 1u << 3,
    FreezeRotationY = 1u << 4,
    FreezeRotationZ = 1u << 5,
    FreezePosition = FreezePositionX | FreezePositionY | FreezePositionZ,
    FreezeRotation = FreezeRotationX | FreezeRotationY | FreezeRotationZ,
};

// Puts the object under the physics world's control. Its solid colliders (on the object and on children
// without a body of their own) move with it. Dynamic bodies are moved by gravity, forces and contacts;
// kinematic ones only by MovePosition/MoveRotation or by setting the transform, and push dynamic ones.
// Setting the transform directly teleports the body at the next physics step.
class Rigidbody final : public Component {
public:
    ~Rigidbody() override;

    bool IsKinematic() const { return _isKinematic; }
    void SetKinematic(bool kinematic);
    bool UseGravity() const { return _useGravity; }
    void SetUseGravity(bool use);
    float Mass() const { return _mass; }
    void SetMass(float mass);  // non-positive masses are refused (logged)
    // Fraction of the speed lost per second, 0..1.
    float Drag() const { return _drag; }
    void SetDrag(float drag);
    float AngularDrag() const { return _angularDrag; }
    void SetAngularDrag(float drag);

    std::uint32_t Constraints() const;
    void SetConstraints(std::uint32_t constraints);
    bool FreezesRotation() const { return (Constraints() & FreezeRotation) == FreezeRotation; }
    void SetFreezeRotation(bool freeze);

    Vector3 Velocity() const;
    void SetVelocity(const Vector3& v);  // ignored by kinematic bodies
    Vector3 AngularVelocity() const;     // radians per second
    void SetAngularVelocity(const Vector3& w);
    void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);

    // Where the body will be after the next physics step. A kinematic body sweeps there (pushing what is
    // in the way); a dynamic one is placed there, keeping its velocity.
    void MovePosition(const Vector3& position);
    void MoveRotation(const Quaternion& rotation);

    // The body's pose as the physics world holds it (equal to the transform after each step).
    Vector3 Position() const;
    Quaternion Rotation() const;

    static void Describe(io::TypeBuilder<Rigidbody>& t);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class PhysicsWorld;
    float _mass = 1.0f;
    float _drag = 0.0f;
    float _angularDrag = 0.05f;
    bool _isKinematic = false;
    bool _useGravity = true;
    bool _freezeRotation = false;
    bool _freezeRotationX = false, _freezeRotationY = false, _freezeRotationZ = false;
    bool _freezePositionX = false, _freezePositionY = false, _freezePositionZ = false;

    PhysicsWorld* _world = nullptr;
    int _slot = -1;  // in the world's body table
};

}  // namespace tf::engine
