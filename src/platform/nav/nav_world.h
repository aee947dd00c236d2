#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/core.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_mesh_file.h"

namespace tf::engine {

class Collider;
class NavMeshAgent;
class NavMeshMarker;
class NavMeshSettings;

// The engine's navigation: the mesh built from the marked colliders and the agents walking on it.
// The mesh is built lazily, on the first use after the marked set changed (the first agent step of a
// scene is such a use). Agents move in the tween phase, after Update and routines and before LateUpdate,
// in the order they were enabled.
class NavMeshWorld final : public EngineSystem {
public:
    static constexpr int kOrder = 50;
    ~NavMeshWorld() override { Unwatch(); }

    static NavMeshWorld& Current() { return Engine::Require().Get<NavMeshWorld>(); }

    // The mesh of the current marked colliders, rebuilt first when they changed. A build that fails is
    // logged once and leaves an empty mesh until something changes again.
    const NavMesh& Mesh();
    // Forces a rebuild on the next use (for geometry changes the world cannot see, such as a new
    // collider added under an existing marker).
    void MarkDirty() { _dirty = true; }
    // Grows with every build; agents re-place themselves when it changes.
    std::uint32_t BuildCount() const { return _builds; }
    // The mesh as last built, never rebuilding; null before the first build. For onlookers, who must not
    // change when the agents' mesh is rebuilt.
    const NavMesh* BuiltMesh() const { return _mesh.get(); }

    NavPath CalculatePath(const Vector3& from, const Vector3& to) { return Mesh().CalculatePath(from, to); }

    // Keeps each scene's built mesh in a file of `store.folder` (see NavMeshFile), so that the next run's
    // load reads it instead of voxelising; none (the default) builds at every load.
    void UseFiles(std::optional<NavMeshFileStore> store) { _files = std::move(store); }

    void AfterRoutines(float dt) override;

    // ---- Used by the nav components ----
    void AddMarker(NavMeshMarker& m);
    void RemoveMarker(NavMeshMarker& m);
    void AddAgent(NavMeshAgent& a);
    void RemoveAgent(NavMeshAgent& a);

private:
    struct Used {
        Ref<Collider> collider;
        Ref<Transform> transform;  // watched while used
        ColliderShape built;    // the shape as it went into the mesh
        bool included = false;  // live and solid at the build
        std::uint32_t transformVersion = 0;
        std::uint32_t settingsVersion = 0;
    };
    bool UsedChanged();
    bool MarkersLive();
    void Rebuild();
    void Unwatch();

    std::vector<Ref<NavMeshMarker>> _markers;
    std::vector<Ref<NavMeshAgent>> _agents;
    std::vector<Used> _used;
    std::unique_ptr<NavMesh> _mesh;
    std::optional<NavMeshFileStore> _files;
    NavMeshBuildSettings _builtWith;
    std::uint32_t _builds = 0;
    bool _dirty = true;
    // Transform::WatchedChanges() when the used colliders were last found unchanged.
    std::uint64_t _checkedAt = 0;
    // The engine and its scene version when every marker was last found live.
    const Engine* _markersEngine = nullptr;
    std::uint64_t _markersLiveAt = 0;
};

}  // namespace tf::engine
