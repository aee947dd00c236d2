#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/nav/nav_mesh.h"

class dtPathCorridor;

namespace tf::engine {

namespace io {
template <class T>
class TypeBuilder;
}

class NavMeshWorld;

// Walks its object over the navigation mesh toward a destination, along the corners of the path, each
// frame in game time; it owns the object's position and heading while on the mesh. Paths are computed at
// once when the destination is set. Moving the object by other means (a tween, game code) is followed when
// the new position is on the mesh surface; a move off it (a toss into the air, a fall) leaves the agent
// off the mesh, driving nothing, until the object is back on the surface. Agents with avoidance turn aside
// from each other and from avoidance obstacles only while the path's velocity would run into one.
class NavMeshAgent final : public Component {
public:
    NavMeshAgent();
    ~NavMeshAgent() override;

    // Plans a path from where the agent stands to `target` (snapped to the mesh). False when the agent is
    // not on the mesh or the target is not near it; the destination is kept and planned once the agent is
    // placed. Setting the same destination again does not replan.
    bool SetDestination(const Vector3& target);
    Vector3 Destination() const { return _destination; }
    // Drops the path; the agent slows to a halt.
    void ResetPath();
    bool HasPath() const { return _hasPath; }
    NavPathStatus PathStatus() const { return _hasPath ? _status : NavPathStatus::Invalid; }
    // Along the path's corners from the agent to the path's end; 0 without a path.
    float RemainingDistance() const;
    // The current path's corners from the agent's position.
    NavPath Path() const;
    // A new path from where the agent stands to `target`; the agent's own path is not touched.
    NavPath CalculatePath(const Vector3& target) const;

    // Moves the agent (and its object) to the mesh point nearest `position`; false, and nothing changes,
    // when there is none near. The velocity is cleared and the destination, if any, planned again.
    bool Warp(const Vector3& position);
    bool IsOnNavMesh() const { return _placed; }

    // A stopped agent keeps its path and slows to a halt; it resumes when started again.
    bool IsStopped() const { return _stopped; }
    void SetStopped(bool stopped) { _stopped = stopped; }
    // World velocity of the last move, m/s.
    Vector3 Velocity() const { return _velocity; }

    float Speed() const { return _speed; }
    void SetSpeed(float v) { _speed = v > 0.0f ? v : 0.0f; }
    float Acceleration() const { return _acceleration; }
    void SetAcceleration(float v) { _acceleration = v > 0.0f ? v : 0.0f; }
    float AngularSpeed() const { return _angularSpeed; }
    void SetAngularSpeed(float v) { _angularSpeed = v > 0.0f ? v : 0.0f; }
    float StoppingDistance() const { return _stoppingDistance; }
    void SetStoppingDistance(float v) { _stoppingDistance = v > 0.0f ? v : 0.0f; }
    bool AutoBraking() const { return _autoBraking; }
    void SetAutoBraking(bool b) { _autoBraking = b; }
    // The body's radius for local avoidance, m.
    float Radius() const { return _radius; }
    void SetRadius(float v) { _radius = v > 0.0f ? v : 0.0f; }
    // Whether the agent steers around other agents and avoidance obstacles (on by default). Its own
    // steering follows at once; whether other agents steer around it follows its next enabling.
    bool Avoidance() const { return _avoidance; }
    void SetAvoidance(bool on) { _avoidance = on; }
    // Height of the object's origin above the mesh surface.
    float BaseOffset() const { return _baseOffset; }
    void SetBaseOffset(float v) { _baseOffset = v; }

    static void Describe(io::TypeBuilder<NavMeshAgent>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class NavMeshWorld;
    enum class Placement : std::uint8_t { Lenient, Strict };
    // One frame of movement (called by the world).
    void Step(NavMeshWorld& world, float dt);
    // Finds the agent on the current mesh; Lenient accepts the nearest point within the start search box,
    // Strict only a point right under the object.
    bool Place(NavMeshWorld& world, Placement how);
    bool EnsurePlaced(NavMeshWorld& world);
    bool Replan(NavMeshWorld& world);
    void WritePose(const Quaternion& rotation);
    // The corridor's corners now (its own mesh's build given), pulled again only when the corridor changed.
    const NavCorridorCorners& Pulled(const NavMesh& mesh, std::uint32_t build) const;
    Vector3 FeetOfObject() const;

    // Settings.
    float _speed = 3.5f;             // m/s
    float _acceleration = 8.0f;      // m/s^2
    float _angularSpeed = 120.0f;    // degrees/s
    float _stoppingDistance = 0.0f;  // m
    bool _autoBraking = true;
    float _baseOffset = 0.0f;  // m
    float _radius = 0.4f;      // m
    bool _avoidance = true;

    // State.
    std::unique_ptr<dtPathCorridor> _corridor;
    Vector3 _destination{0.0f};
    Vector3 _plannedTarget{0.0f};
    Vector3 _position{0.0f};  // on the mesh (feet)
    Vector3 _velocity{0.0f};
    Vector3 _writtenPosition{0.0f};
    std::uint32_t _writtenVersion = 0;
    std::uint32_t _placedOnBuild = 0;
    NavPathStatus _status = NavPathStatus::Invalid;
    bool _hasDestination = false;
    bool _hasPath = false;
    bool _placed = false;
    bool _everPlaced = false;
    bool _stopped = false;

    // Grows with every change of the corridor (placed, planned, reset, moved along).
    std::uint64_t _corridorVersion = 1;
    // Corners looked at per frame for steering and arrival; the end within them means braking may begin.
    static constexpr int kSteerCorners = 6;
    // The corridor's next corners as last found, for an agent whose corridor has not changed since (one
    // standing still, or arrived): finding them walks the corridor's polygons anew.
    struct Steer {
        std::uint64_t corridorVersion = 0;
        std::uint32_t build = 0;
        int count = 0;
        float corners[kSteerCorners * 3];
        unsigned char flags[kSteerCorners];
    };
    Steer _steer;
    // RemainingDistance as last measured, and of what.
    struct Remaining {
        std::uint64_t corridorVersion = 0;
        std::uint32_t build = 0;
        bool hasPath = false, placed = false;
        float length = 0.0f;
    };
    mutable Remaining _remaining;
    // The last pull of the corridor, and of what: the next one, after a move, starts from it.
    struct Pull {
        std::uint64_t corridorVersion = 0;
        std::uint32_t build = 0;
        NavCorridorCorners corners;
    };
    mutable Pull _pull;
};

// The path an agent would take to `target` now: corners, and whether it reaches the target.
NavPath CalculatePath(const NavMeshAgent& agent, const Vector3& target);

}  // namespace tf::engine
