#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/math.h"
#include "platform/physics/shape.h"

class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace tf::engine {

class NavMeshCache;
struct NavMeshData;
struct NavMeshFileSlot;

// How the walkable surface is voxelised. Lengths in metres, angles in degrees.
struct NavMeshBuildSettings {
    float agentRadius = 0.5f;  // walls and obstacles are kept this far from the surface's edge
    float agentHeight = 2.0f;  // free headroom an agent needs
    float maxClimb = 0.4f;     // highest step an agent walks up
    float maxSlope = 45.0f;    // steepest walkable incline
    float cellSize = 0.3f;     // horizontal voxel size: finer follows edges closer, costs more
    float cellHeight = 0.2f;   // vertical voxel size

    // Throws NavMeshError naming the first bad setting.
    void Validate() const;
};

class NavMeshError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class NavPathStatus : std::uint8_t {
    Complete,  // the corners end at the target (or its nearest point on the mesh)
    Partial,   // the target cannot be reached; the corners end at the nearest reachable point
    Invalid,   // no path: no mesh, or start or target not on it
};

struct NavPath {
    NavPathStatus status = NavPathStatus::Invalid;
    std::vector<Vector3> corners;  // start first; empty when Invalid

    // Summed straight-line distances between consecutive corners; 0 with fewer than two.
    float Length() const;
};

// A Detour polygon reference; stays opaque outside the adapter.
using NavPolyRef = std::uint32_t;

// The corners of a corridor as last string-pulled, kept so that the next pull of the same corridor after
// its start moved can take over the part past the first corner (see NavMesh::Corners).
struct NavCorridorCorners {
    std::vector<float> verts;  // x, y, z per corner
    std::vector<unsigned char> flags;
    std::vector<NavPolyRef> refs;
    std::vector<NavPolyRef> polys;  // the corridor pulled
    Vector3 end{0.0f};
    int count = 0;
    bool valid = false;  // false: nothing to take over (none yet, or of another mesh)

    // What a corridor at `position` (the start pulled from) finds as its next `max` corners for steering
    // (dtPathCorridor::findCorners: those within 1 cm of it dropped), into `outVerts` and `outFlags`; -1
    // when this pull cannot tell: one of exactly `max` corners (its last may be a corner the end point
    // fell on, which a pull cut at `max` leaves unflagged), or one with off-mesh links.
    int SteerCorners(const Vector3& position, int max, float* outVerts, unsigned char* outFlags) const;
};

// A built navigation mesh (one tile) and the query object over it. Not copyable; not thread-safe
// (one per engine, used from the engine's thread).
class NavMesh {
public:
    ~NavMesh();
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    // Voxelises the solid walkable shapes (their upward faces become floor) and the obstacle shapes
    // (never floor, and they cut the floor around them by the agent radius). Throws NavMeshError on bad
    // settings or a level too large for one tile. No walkable shape gives an empty mesh.
    static std::unique_ptr<NavMesh> Build(const NavMeshBuildSettings& settings,
                                          std::span<const ColliderShape> walkables,
                                          std::span<const ColliderShape> obstacles);
    // The same mesh, with what the build makes taken from `cache` when these exact inputs were built
    // before (by any engine); the mesh's Detour objects and remembered paths are its own all the same.
    // With `file`, a build that the cache does not hold is first looked for in that file, and what is
    // built is written there (when writable); a damaged or stale file is logged as a warning naming it
    // and replaced, a file that cannot be written is logged and the game goes on.
    static std::unique_ptr<NavMesh> Build(const NavMeshBuildSettings& settings,
                                          std::span<const ColliderShape> walkables,
                                          std::span<const ColliderShape> obstacles, NavMeshCache& cache,
                                          const NavMeshFileSlot* file = nullptr);

    const NavMeshBuildSettings& Settings() const { return _settings; }
    bool Empty() const { return _polyCount == 0; }
    int PolygonCount() const { return _polyCount; }

    // The nearest point on the mesh inside the box `halfExtents` around `position`.
    bool SamplePosition(const Vector3& position, const Vector3& halfExtents, Vector3& onMesh,
                        NavPolyRef* poly = nullptr) const;
    // Path between two points, each snapped to the mesh within the default search boxes below. Paths
    // between the same two points are remembered for the mesh's life: the queries are pure, and onlookers
    // ask the same ones (between fixed sockets) every frame.
    NavPath CalculatePath(const Vector3& from, const Vector3& to) const;
    // Path from a point already on the mesh in a known polygon (an agent's own position), remembered the
    // same way: a waiting agent asks after the same targets every frame.
    NavPath CalculatePath(NavPolyRef startPoly, const Vector3& start, const Vector3& target) const;
    // The search behind the first CalculatePath, run anew on every call and not remembered: what a path
    // between two points not asked before costs.
    NavPath FindPath(const Vector3& from, const Vector3& to) const;

    // Search boxes: the start of a path must be close to the surface; a target may lie somewhat off it
    // (inside a building's footprint, on a trigger above the floor).
    Vector3 StartExtents() const;
    Vector3 TargetExtents() const;

    // Detour objects for the agents' corridors.
    dtNavMesh& Detour() const { return *_mesh; }
    dtNavMeshQuery& Query() const { return *_query; }
    const dtQueryFilter& Filter() const { return *_filter; }

    // Builds the path from a known start polygon (the agents' path) into `polys`; fills the corridor's
    // end point and the status. Returns the number of polygons.
    int FindPolygonPath(NavPolyRef startPoly, const Vector3& start, const Vector3& target,
                        std::vector<NavPolyRef>& polys, Vector3& end, NavPathStatus& status) const;
    // String-pulls a polygon path into corners.
    void Corners(const Vector3& start, const Vector3& end, std::span<const NavPolyRef> polys,
                 std::vector<Vector3>& out) const;
    // The same corners (with Detour's flags and polygons) into `corners`, which holds the last pull of a
    // corridor on this mesh, or nothing valid. Once string-pulling bends at a corner it had bent at last
    // time, with the same polygons ahead, every later step repeats: those corners are taken over.
    void Corners(const Vector3& start, const Vector3& end, std::span<const NavPolyRef> polys,
                 NavCorridorCorners& corners) const;

    static constexpr int kMaxPathPolys = 512;
    static constexpr int kMaxCorners = 256;

private:
    NavMesh();
    static NavMeshData BuildData(const NavMeshBuildSettings& settings, std::span<const ColliderShape> walkables,
                                 std::span<const ColliderShape> obstacles);
    static std::unique_ptr<NavMesh> FromData(const NavMeshBuildSettings& settings, const NavMeshData& data);
    int FindPolys(NavPolyRef startPoly, const Vector3& start, const Vector3& target,
                  NavPolyRef (&polys)[kMaxPathPolys], Vector3& end, NavPathStatus& status) const;
    NavMeshBuildSettings _settings;
    dtNavMesh* _mesh = nullptr;
    dtNavMeshQuery* _query = nullptr;
    std::unique_ptr<dtQueryFilter> _filter;
    int _polyCount = 0;

    struct PathKeyHash {
        template <std::size_t N>
        std::size_t operator()(const std::array<std::uint32_t, N>& k) const;
    };
    static constexpr std::size_t kMaxRememberedPaths = 4096;
    mutable std::unordered_map<std::array<std::uint32_t, 6>, NavPath, PathKeyHash> _paths;
    // Keyed by the start polygon, then the two points' bits.
    mutable std::unordered_map<std::array<std::uint32_t, 7>, NavPath, PathKeyHash> _agentPaths;
    // Targets snapped to the mesh, by their bits: paths from everywhere lead to the same few sockets.
    struct Snapped {
        Vector3 onMesh{0.0f};
        NavPolyRef poly = 0;
        bool found = false;
    };
    bool SnapTarget(const Vector3& target, Vector3& onMesh, NavPolyRef& poly) const;
    mutable std::unordered_map<std::array<std::uint32_t, 3>, Snapped, PathKeyHash> _targets;
    // The start of the last FindPath, snapped, by its bits.
    struct LastStart {
        std::array<std::uint32_t, 3> bits{};
        Vector3 onMesh{0.0f};
        NavPolyRef poly = 0;
        bool found = false;
        bool valid = false;
    };
    mutable LastStart _lastStart;
};

// Triangles of a shape's surface for the voxeliser, appended to `verts` (x, y, z) and `tris`
// (three indices each), wound so that Recast sees the outward side (counter-clockwise from outside in
// its convention). Spheres and capsules are faceted finely enough for a 0.1 m cell.
void AppendShapeTriangles(const ColliderShape& shape, std::vector<float>& verts, std::vector<int>& tris);

}  // namespace tf::engine
