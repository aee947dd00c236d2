#pragma once
#include <cstdint>

#include "platform/core/component.h"
#include "platform/nav/nav_mesh.h"

namespace tf::engine {

namespace io {
template <class T>
class TypeBuilder;
}

// The scene's navigation settings: the one agent type the mesh is built for and the voxel size. The first
// live one in the scene is used; without one the defaults of NavMeshBuildSettings apply.
class NavMeshSettings final : public Component {
public:
    NavMeshBuildSettings BuildSettings() const;
    void SetBuildSettings(const NavMeshBuildSettings& s);

    static void Describe(io::TypeBuilder<NavMeshSettings>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    float _agentRadius = 0.5f;  // m
    float _agentHeight = 2.0f;  // m
    float _maxClimb = 0.4f;     // m
    float _maxSlope = 45.0f;    // degrees
    float _cellSize = 0.3f;     // m
    float _cellHeight = 0.2f;   // m
};

// Marks the solid colliders of its object and of its children (down to the next marker) for the
// navigation mesh. Enabling, disabling or destroying a marker rebuilds the mesh on its next use, as does
// switching off a collider that went into it, or moving or resizing it by half a cell or more (smaller
// changes, such as a building's punch-scale, are below what the mesh can show).
class NavMeshMarker : public Component {
public:
    enum class Kind : std::uint8_t { Walkable, Obstacle };
    Kind MarkerKind() const { return _kind; }

protected:
    explicit NavMeshMarker(Kind kind) : _kind(kind) {}
    void OnEnable() override;
    void OnDisable() override;

private:
    Kind _kind;
};

// Upward faces of these colliders become floor (up to the scene's max slope).
class NavMeshWalkable final : public NavMeshMarker {
public:
    NavMeshWalkable() : NavMeshMarker(Kind::Walkable) {}
};

// These colliders are never floor, and agents keep their radius away from them (buildings, walls).
class NavMeshObstacle final : public NavMeshMarker {
public:
    NavMeshObstacle() : NavMeshMarker(Kind::Obstacle) {}
};

}  // namespace tf::engine
