/*
 * Turns collider shapes into a Detour mesh of one tile and answers point and path queries on it.
 * BuildData runs the Recast steps from triangles to tile bytes, and FromData gives each mesh its
 * own copy of the bytes and a query object; the cached Build gets to BuildData only when neither
 * the cache nor the given file has them. A path query snaps its points to polygons, finds a
 * corridor with FindPolys and pulls it into corners with Corners. Const methods fill the
 * remembered snaps and paths and share one query object without a lock, so a mesh serves one
 * thread at a time.
 */
#include "platform/nav/nav_mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>
#include <fmt/format.h>

#include "platform/core/core.h"
#include "platform/nav/nav_cache.h"
#include "platform/nav/nav_mesh_file.h"
#include "platform/core/trig.h"

namespace tf::engine {

// Arrays of NavPolyRef are handed straight to Detour's calls, without conversion.
static_assert(std::is_same_v<dtPolyRef, NavPolyRef>, "NavPolyRef must match Detour's polygon reference");

namespace {

// Detour's default filter lets through polygons whose flags meet its include mask; zero flags never pass.
constexpr unsigned short kWalkFlag = 1;
// The node pool of one search. A search that uses it up ends at the polygon nearest the target so
// far, which FindPolys reports as Partial.
constexpr int kQueryNodes = 2048;
// One tile: Detour indexes a tile's vertices with 16 bits, and the voxel grid grows with the square.
constexpr int kMaxGridCells = 2048;
constexpr float kTopSlack = 1e-3f;  // m

// Keeps Recast's error lines so that a failed build can say why.
class BuildContext final : public rcContext {
public:
    // Logging has to be on, or rcContext never calls doLog and `errors` stays empty.
    BuildContext() : rcContext(true) { enableTimer(false); }
    std::string errors;

protected:
    void doLog(const rcLogCategory category, const char* msg, const int len) override {
        if (category != RC_LOG_ERROR) return;
        if (!errors.empty()) errors += "; ";
        errors.append(msg, static_cast<std::size_t>(len));
    }
};

// Frees a Recast object on each way out of the build, a throw included. `p` is null after a failed
// allocation, so the build tests it before it uses * or ->.
template <class T, void (*Free)(T*)>
struct RecastPtr {
    T* p = nullptr;
    explicit RecastPtr(T* q) : p(q) {}
    ~RecastPtr() { Free(p); }
    RecastPtr(const RecastPtr&) = delete;
    RecastPtr& operator=(const RecastPtr&) = delete;
    T& operator*() const { return *p; }
    T* operator->() const { return p; }
};

[[noreturn]] void Fail(const BuildContext& ctx, const char* step) {
    throw NavMeshError(fmt::format("navigation mesh build failed at {}{}{}", step,
                                   ctx.errors.empty() ? "" : ": ", ctx.errors));
}

void Require(bool ok, const BuildContext& ctx, const char* step) {
    if (!ok) Fail(ctx, step);
}

// Only widens the bounds, so the caller starts them inverted, at +infinity and -infinity.
void ExpandBounds(const std::vector<float>& verts, float* bmin, float* bmax) {
    for (std::size_t i = 0; i + 2 < verts.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            bmin[k] = std::min(bmin[k], verts[i + k]);
            bmax[k] = std::max(bmax[k], verts[i + k]);
        }
}

// The convex outline of a shape seen from above, as (x, y, z) points; `bottom` and `top` its height range.
std::vector<float> FootprintHull(const ColliderShape& shape, float& bottom, float& top) {
    std::vector<float> verts;
    std::vector<int> tris;
    AppendShapeTriangles(shape, verts, tris);
    std::vector<Vector2> pts;
    bottom = std::numeric_limits<float>::infinity();
    top = -bottom;
    for (std::size_t i = 0; i + 2 < verts.size(); i += 3) {
        pts.emplace_back(verts[i], verts[i + 2]);
        bottom = std::min(bottom, verts[i + 1]);
        top = std::max(top, verts[i + 1]);
    }
    // Andrew's monotone chain.
    std::sort(pts.begin(), pts.end(),
              [](const Vector2& a, const Vector2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](const Vector2& o, const Vector2& a, const Vector2& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    // The lower chain takes at most every point once and the upper chain all but one of them
    // again, so twice the count is enough.
    std::vector<Vector2> hull(2 * pts.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0.0f) --k;
        hull[k++] = pts[i];
    }
    // The upper chain runs back from the last point but one. `t` keeps its popping from reaching
    // into the finished lower chain. Duplicate and collinear points have a cross product of 0 and
    // are popped as well.
    for (std::size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0.0f) --k;
        hull[k++] = pts[i];
    }
    // The upper chain closes on the point the lower one began with, so the last entry is a repeat.
    // The eight corners of an unrotated box give four distinct points, five entries here, and four
    // after the cut.
    hull.resize(k > 1 ? k - 1 : k);
    std::vector<float> out;
    // Recast reads only x and z of these points and takes the height range as separate arguments,
    // so any y would do.
    for (const Vector2& p : hull) out.insert(out.end(), {p.x, bottom, p.y});
    return out;
}

// Relies on x, y and z lying side by side as three floats, and is valid only as long as `v` is.
const float* Ptr(const Vector3& v) {
    return &v.x;
}
Vector3 Vec(const float* p) {
    return {p[0], p[1], p[2]};
}

}  // namespace

// The comparisons are negated so that NaN, which fails each of them, is refused along with values
// out of range. BuildData divides by the cell sizes and does not check again, so both Build
// functions call this first.
void NavMeshBuildSettings::Validate() const {
    auto positive = [](float v, const char* name) {
        if (!(v > 0.0f) || !std::isfinite(v))
            throw NavMeshError(
                fmt::format("navigation mesh setting {} must be a positive number, got {}", name, v));
    };
    positive(agentRadius, "agent radius");
    positive(agentHeight, "agent height");
    positive(cellSize, "cell size");
    positive(cellHeight, "cell height");
    if (!(maxClimb >= 0.0f) || !std::isfinite(maxClimb))
        throw NavMeshError(
            fmt::format("navigation mesh setting max climb must be zero or more, got {}", maxClimb));
    if (!(maxSlope >= 0.0f && maxSlope < 90.0f))
        throw NavMeshError(
            fmt::format("navigation mesh setting max slope must be in [0, 90) degrees, got {}", maxSlope));
}

float NavPath::Length() const {
    float total = 0.0f;
    for (std::size_t i = 1; i < corners.size(); ++i) total += glm::distance(corners[i - 1], corners[i]);
    return total;
}

// Appends the shape's surface in world space as triangles facing outward. What the vectors already
// hold stays as it is and new indices are shifted by `base`, so many shapes can share one pair of
// buffers. A kind that is neither Box nor Capsule is drawn as a sphere.
void AppendShapeTriangles(const ColliderShape& shape, std::vector<float>& verts, std::vector<int>& tris) {
    const int base = static_cast<int>(verts.size() / 3);
    auto vertex = [&](const Vector3& local) {
        const Vector3 w = shape.center + shape.rotation * local;
        verts.insert(verts.end(), {w.x, w.y, w.z});
    };
    auto at = [&](int i) { return Vector3(verts[3 * i], verts[3 * i + 1], verts[3 * i + 2]); };
    const std::size_t firstTri = tris.size();
    auto tri = [&](int a, int b, int c) { tris.insert(tris.end(), {base + a, base + b, base + c}); };

    if (shape.kind == ColliderShape::Kind::Box) {
        const Vector3 h = shape.halfExtents;
        // Bits 0, 1 and 2 of the corner's number choose the positive side on x, y and z: corner 5
        // (binary 101) is (h.x, -h.y, h.z). kFaces relies on this numbering.
        for (int i = 0; i < 8; ++i)
            vertex({(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z});
        // Two triangles per face; the winding is settled below.
        static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        for (const auto& f : kFaces) {
            tri(f[0], f[1], f[2]);
            tri(f[0], f[2], f[3]);
        }
    } else {
        // Latitude rings from the top pole down; a capsule's two hemispheres are pulled apart along its axis.
        constexpr int kSegments = 16, kRingsPerHalf = 6;
        const float r = shape.radius;
        const float hh = shape.kind == ColliderShape::Kind::Capsule ? shape.halfHeight : 0.0f;
        std::vector<std::pair<float, float>> rings;  // (polar angle, axial offset)
        for (int j = 0; j <= kRingsPerHalf; ++j)
            rings.emplace_back(0.5f * std::numbers::pi_v<float> * j / kRingsPerHalf, hh);
        // A sphere's halves share the equator, so its lower half starts one ring further on, which
        // makes 13 rings. A capsule needs the equator twice, at +hh and at -hh, so that the quads
        // between the two form its straight side; that makes 14.
        for (int j = hh > 0.0f ? 0 : 1; j <= kRingsPerHalf; ++j)
            rings.emplace_back(0.5f * std::numbers::pi_v<float> * (1.0f + float(j) / kRingsPerHalf), -hh);
        for (const auto& [phi, offset] : rings)
            for (int s = 0; s < kSegments; ++s) {
                const float theta = 2.0f * std::numbers::pi_v<float> * s / kSegments;
                vertex({r * Sin(phi) * Cos(theta), r * Cos(phi) + offset,
                        r * Sin(phi) * Sin(theta)});
            }
        for (int j = 0; j + 1 < static_cast<int>(rings.size()); ++j)
            for (int s = 0; s < kSegments; ++s) {
                // The remainder closes the ring: segment 15 joins back to vertex 0. `b +
                // kSegments` and `a + kSegments` are the same two columns one ring further down,
                // which is why each ring has its full 16 vertices, even at a pole where they
                // coincide.
                const int a = j * kSegments + s, b = j * kSegments + (s + 1) % kSegments;
                tri(a, b, b + kSegments);
                tri(a, b + kSegments, a + kSegments);
            }
    }
    // The shapes are convex around their centre: a face is outward when its normal points away from it.
    // Recast's normal of (a, b, c) is (b - a) x (c - a).
    for (std::size_t t = firstTri; t < tris.size(); t += 3) {
        // The winding decides what becomes floor: rcMarkWalkableTriangles accepts only normals
        // that point up steeply enough. Wound inward, a box's top would be refused and its
        // underside taken as walkable. Swapping two indices reverses the normal.
        const Vector3 a = at(tris[t]), b = at(tris[t + 1]), c = at(tris[t + 2]);
        const Vector3 n = glm::cross(b - a, c - a);
        if (glm::dot(n, (a + b + c) / 3.0f - shape.center) < 0.0f) std::swap(tris[t + 1], tris[t + 2]);
    }
}

NavMesh::NavMesh() : _filter(std::make_unique<dtQueryFilter>()) {}

// An empty mesh has neither object, and both functions accept null. The query goes first because
// it refers to the mesh; the tile's bytes go with the mesh, which owns them.
NavMesh::~NavMesh() {
    dtFreeNavMeshQuery(_query);
    dtFreeNavMesh(_mesh);
}

std::unique_ptr<NavMesh> NavMesh::Build(const NavMeshBuildSettings& s,
                                        std::span<const ColliderShape> walkables,
                                        std::span<const ColliderShape> obstacles) {
    s.Validate();
    return FromData(s, BuildData(s, walkables, obstacles));
}

std::unique_ptr<NavMesh> NavMesh::Build(const NavMeshBuildSettings& s,
                                        std::span<const ColliderShape> walkables,
                                        std::span<const ColliderShape> obstacles, NavMeshCache& cache,
                                        const NavMeshFileSlot* file) {
    s.Validate();
    // The lambda runs only when the cache has no entry for these inputs, so the file is read and
    // written by the one caller who builds, while others with the same inputs wait for the result.
    const std::shared_ptr<const NavMeshData> data = cache.Get(s, walkables, obstacles, [&] {
        if (!file) return BuildData(s, walkables, obstacles);
        const NavMeshCache::Key key = NavMeshCache::MakeKey(s, walkables, obstacles);
        NavMeshFile::ReadResult found = NavMeshFile::Read(file->file, key);
        if (found.status == NavMeshFile::Status::Loaded) return std::move(found.data);
        // A missing file is the ordinary first load and goes unlogged. Any other failure to load
        // is logged and then treated the same way, by building.
        if (found.status != NavMeshFile::Status::Missing)
            Log::Warning("navigation mesh file {}: {}; building the mesh anew{}", file->file.string(), found.why,
                         file->writable ? " and replacing the file" : "");
        NavMeshData built = BuildData(s, walkables, obstacles);
        if (file->writable)
            if (const std::string why = NavMeshFile::Write(file->file, key, built); !why.empty())
                Log::Warning("navigation mesh file {}: {}; the level plays on, its mesh is built at every load",
                             file->file.string(), why);
        return built;
    });
    return FromData(s, *data);
}

// Gives an empty tile when there is no floor to build from or none left for the agent, and throws
// NavMeshError when a step fails. The result must depend on nothing but the arguments, because the
// cache and the file find it by their bits: a new setting used here has to go into
// NavMeshCache::MakeKey too.
NavMeshData NavMesh::BuildData(const NavMeshBuildSettings& s, std::span<const ColliderShape> walkables,
                               std::span<const ColliderShape> obstacles) {
    NavMeshData out;
    if (walkables.empty()) return out;

    std::vector<float> walkVerts;
    std::vector<int> walkTris;
    for (const ColliderShape& c : walkables) AppendShapeTriangles(c, walkVerts, walkTris);

    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.maxSlope;
    // Each value is rounded to the careful side: height and radius up, climb down. An agent 2 m
    // high with a 0.5 m radius and a 0.4 m climb, on cells of 0.3 m by 0.2 m high, needs 10 cells
    // of headroom, climbs 2 and keeps 2 cells, or 0.6 m, from edges.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
    cfg.walkableClimb = static_cast<int>(std::floor(s.maxClimb / s.cellHeight));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize));
    cfg.maxEdgeLen = static_cast<int>(12.0f / s.cellSize);
    cfg.maxSimplificationError = 1.3f;
    // Both areas count cells, so their size on the ground follows the cell size: with 0.3 m cells,
    // 64 cells are 5.76 m² and 400 are 36 m². Isolated regions below the first are dropped; those
    // below the second are merged into neighbours where possible.
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    // The two detail settings are in metres, unlike the cell counts above.
    cfg.detailSampleDist = s.cellSize * 6.0f;
    cfg.detailSampleMaxError = s.cellHeight;

    const float inf = std::numeric_limits<float>::infinity();
    float wmin[3] = {inf, inf, inf}, wmax[3] = {-inf, -inf, -inf};
    ExpandBounds(walkVerts, wmin, wmax);
    // Voxel tops are the surface height rounded up to a cell boundary; align the grid so that the highest
    // walkable top falls just below a boundary, which puts the usual flat floor at its true height.
    const float layers = std::ceil((wmax[1] - wmin[1]) / s.cellHeight) + 1.0f;
    // With a floor from y = -0.5 to 0 and 0.2 m layers, `layers` is ceil(2.5) + 1 = 4 and the grid
    // starts at 0.001 - 0.8 = -0.799. The layer boundary at 0.001 is then 1 mm above the floor's
    // top. The added layer keeps the lowest vertices inside the grid when the height is a whole
    // number of layers and the slack lifts the start.
    wmin[1] = wmax[1] + kTopSlack - layers * s.cellHeight;
    rcVcopy(cfg.bmin, wmin);
    rcVcopy(cfg.bmax, wmax);
    cfg.bmax[1] += s.agentHeight;
    // The size is checked before the voxel grid is allocated. With 0.3 m cells, 2048 a side reach
    // about 614 m.
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    if (cfg.width > kMaxGridCells || cfg.height > kMaxGridCells)
        throw NavMeshError(fmt::format(
            "navigation mesh: the walkable area ({:.1f} x {:.1f} m) needs {} x {} cells of "
            "{} m, more than {} a side; use larger cells",
            wmax[0] - wmin[0], wmax[2] - wmin[2], cfg.width, cfg.height, s.cellSize, kMaxGridCells));

    BuildContext ctx;
    RecastPtr<rcHeightfield, rcFreeHeightField> solid(rcAllocHeightfield());
    Require(solid.p &&
                rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch),
            ctx, "the voxel grid");

    const int nwv = static_cast<int>(walkVerts.size() / 3), nwt = static_cast<int>(walkTris.size() / 3);
    // rcMarkWalkableTriangles writes only the triangles it accepts, so the others must start out
    // as null. Those are rasterised all the same and stay in the grid as solid matter that is no
    // floor.
    std::vector<unsigned char> areas(static_cast<std::size_t>(nwt), RC_NULL_AREA);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, walkVerts.data(), nwv, walkTris.data(), nwt,
                            areas.data());
    Require(rcRasterizeTriangles(&ctx, walkVerts.data(), nwv, walkTris.data(), areas.data(), nwt, *solid,
                                 cfg.walkableClimb),
            ctx, "rasterising walkables");
    // The order matters. First, low steps within the climb become walkable from the floor beside
    // them; then spans next to a drop deeper than the climb are taken out; last go the spans with
    // too little headroom. Run the other way round, the first filter could bring back what the
    // others had removed.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    RecastPtr<rcCompactHeightfield, rcFreeCompactHeightfield> chf(rcAllocCompactHeightfield());
    Require(chf.p && rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf),
            ctx, "the compact heightfield");
    // Obstacles are solid: the floor under each one's footprint, and below it by an agent's height, is cut
    // out before erosion so that the agent radius is kept around it too. (Voxelising their faces instead
    // would leave walkable floor inside a hollow box taller than an agent.)
    for (const ColliderShape& c : obstacles) {
        float bottom = 0.0f, top = 0.0f;
        const std::vector<float> hull = FootprintHull(c, bottom, top);
        // For an agent 2 m high, an obstacle whose underside is at 2.5 m marks heights from 0.5 m
        // up, so a floor at 0 below it stays walkable. One standing on that floor marks from -2 m
        // and cuts it out.
        rcMarkConvexPolyArea(&ctx, hull.data(), static_cast<int>(hull.size() / 3), bottom - s.agentHeight,
                             top, RC_NULL_AREA, *chf);
    }
    // From here on the walkable area is where the agent's centre may be, which is why the path
    // queries take no radius. Cutting out an obstacle after this step would let agents walk right
    // along its outline.
    Require(rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf), ctx, "eroding by the agent radius");
    // rcBuildRegions grows its regions from the distance field, which therefore has to be built
    // first, and from the eroded area. The border size of 0 fits a single tile without neighbours.
    Require(rcBuildDistanceField(&ctx, *chf), ctx, "the distance field");
    Require(rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea), ctx, "regions");

    RecastPtr<rcContourSet, rcFreeContourSet> cset(rcAllocContourSet());
    Require(cset.p && rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset), ctx,
            "contours");
    RecastPtr<rcPolyMesh, rcFreePolyMesh> pmesh(rcAllocPolyMesh());
    Require(pmesh.p && rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh), ctx, "polygons");
    // Polygons alone are flat between their corners. The detail mesh adds heights inside them, and
    // Detour uses these when it places a point on a polygon.
    RecastPtr<rcPolyMeshDetail, rcFreePolyMeshDetail> dmesh(rcAllocPolyMeshDetail());
    Require(dmesh.p && rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist,
                                             cfg.detailSampleMaxError, *dmesh),
            ctx, "the detail mesh");
    if (pmesh->npolys == 0) return out;  // the floor is everywhere too narrow or too low for the agent
    // dtCreateNavMeshData would turn this many vertices down as well, but without giving the
    // reason.
    if (pmesh->nverts >= 0xffff)
        throw NavMeshError(fmt::format(
            "navigation mesh: {} vertices exceed one tile's limit; use larger cells", pmesh->nverts));
    // Recast leaves the flags at zero, which Detour's filter never lets through. Without this
    // loop, the mesh would build but no query would find a polygon on it.
    for (int i = 0; i < pmesh->npolys; ++i)
        pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

    dtNavMeshCreateParams params{};
    params.verts = pmesh->verts;
    params.vertCount = pmesh->nverts;
    params.polys = pmesh->polys;
    params.polyAreas = pmesh->areas;
    params.polyFlags = pmesh->flags;
    params.polyCount = pmesh->npolys;
    params.nvp = pmesh->nvp;
    params.detailMeshes = dmesh->meshes;
    params.detailVerts = dmesh->verts;
    params.detailVertsCount = dmesh->nverts;
    params.detailTris = dmesh->tris;
    params.detailTriCount = dmesh->ntris;
    // These three are in metres again, not the rounded cell counts of `cfg`.
    params.walkableHeight = s.agentHeight;
    params.walkableRadius = s.agentRadius;
    params.walkableClimb = s.maxClimb;
    // The vertices in `pmesh` are whole cells counted from its own lower bound, so Detour needs
    // these bounds and the cell sizes to turn them back into positions.
    rcVcopy(params.bmin, pmesh->bmin);
    rcVcopy(params.bmax, pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;

    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size))
        throw NavMeshError(fmt::format("navigation mesh: Detour refused the tile ({} polygons, {} vertices)",
                                       pmesh->npolys, pmesh->nverts));
    // The buffer comes from Detour's allocator and has to go back through dtFree, once the bytes
    // are copied.
    out.tile.assign(data, data + size);
    dtFree(data);
    out.polygonCount = pmesh->npolys;
    return out;
}

// Makes a mesh from built bytes, which are only read and so can be shared with other meshes. Empty
// bytes give a mesh without Detour objects: SamplePosition and FindPolys test Empty() before they
// use the query.
std::unique_ptr<NavMesh> NavMesh::FromData(const NavMeshBuildSettings& s, const NavMeshData& data) {
    std::unique_ptr<NavMesh> nav(new NavMesh());
    nav->_settings = s;
    nav->_filter->setIncludeFlags(kWalkFlag);
    if (data.tile.empty()) return nav;
    // Detour links the tile's polygons inside its bytes: this mesh's copy is its own.
    const int size = static_cast<int>(data.tile.size());
    auto* tile = static_cast<unsigned char*>(dtAlloc(data.tile.size(), DT_ALLOC_PERM));
    if (!tile) throw NavMeshError("navigation mesh: no memory for the tile");
    std::copy(data.tile.begin(), data.tile.end(), tile);
    // With DT_TILE_FREE_DATA the mesh owns the tile, but only once init has succeeded; until then
    // it is freed here. Whatever `nav` already holds is released by its destructor when one of
    // these steps throws.
    nav->_mesh = dtAllocNavMesh();
    if (!nav->_mesh || dtStatusFailed(nav->_mesh->init(tile, size, DT_TILE_FREE_DATA))) {
        dtFree(tile);
        throw NavMeshError("navigation mesh: Detour could not take the tile");
    }
    nav->_query = dtAllocNavMeshQuery();
    if (!nav->_query || dtStatusFailed(nav->_query->init(nav->_mesh, kQueryNodes)))
        throw NavMeshError("navigation mesh: Detour could not make the query object");
    nav->_polyCount = data.polygonCount;
    return nav;
}

// Half the size of the box in which a path's start looks for floor. For a radius of 0.5 m and a
// height of 2 m it is (1, 2, 1), while TargetExtents gives (3, 4, 3): a target may lie farther off
// the mesh than a start, for instance inside an obstacle.
Vector3 NavMesh::StartExtents() const {
    const float h = std::max(1.0f, 2.0f * _settings.agentRadius);
    return {h, _settings.agentHeight, h};
}

Vector3 NavMesh::TargetExtents() const {
    const float h = std::max(3.0f, 4.0f * _settings.agentRadius);
    return {h, 2.0f * _settings.agentHeight, h};
}

bool NavMesh::SamplePosition(const Vector3& position, const Vector3& halfExtents, Vector3& onMesh,
                             NavPolyRef* poly) const {
    if (Empty()) return false;
    dtPolyRef ref = 0;
    float nearest[3];
    // Detour reports success with a zero reference when no polygon lies in the box, so both are
    // tested. `onMesh` and `poly` are written only on a hit.
    if (dtStatusFailed(
            _query->findNearestPoly(Ptr(position), Ptr(halfExtents), _filter.get(), &ref, nearest)) ||
        !ref)
        return false;
    onMesh = {nearest[0], nearest[1], nearest[2]};
    if (poly) *poly = ref;
    return true;
}

bool NavMesh::SnapTarget(const Vector3& target, Vector3& onMesh, NavPolyRef& poly) const {
    const std::array<std::uint32_t, 3> key{std::bit_cast<std::uint32_t>(target.x),
                                           std::bit_cast<std::uint32_t>(target.y),
                                           std::bit_cast<std::uint32_t>(target.z)};
    // Misses are remembered as well, so a target far from any floor is searched for once and not
    // at each request.
    if (const auto it = _targets.find(key); it != _targets.end()) {
        onMesh = it->second.onMesh;
        poly = it->second.poly;
        return it->second.found;
    }
    // A full table is emptied whole. The answer depends only on the target and on this mesh, so a
    // forgotten entry costs a new search and changes no result.
    if (_targets.size() >= kMaxRememberedPaths) _targets.clear();
    Snapped s;
    s.found = SamplePosition(target, TargetExtents(), s.onMesh, &s.poly);
    _targets.emplace(key, s);
    onMesh = s.onMesh;
    poly = s.poly;
    return s.found;
}

int NavMesh::FindPolygonPath(NavPolyRef startPoly, const Vector3& start, const Vector3& target,
                             std::vector<NavPolyRef>& polys, Vector3& end, NavPathStatus& status) const {
    NavPolyRef buffer[kMaxPathPolys];
    const int n = FindPolys(startPoly, start, target, buffer, end, status);
    polys.assign(buffer, buffer + n);
    return n;
}

int NavMesh::FindPolys(NavPolyRef startPoly, const Vector3& start, const Vector3& target,
                       NavPolyRef (&polys)[kMaxPathPolys], Vector3& end, NavPathStatus& status) const {
    // Set first, so that each early return below leaves Invalid together with a count of 0. `end`
    // has a meaning only when the count is above 0.
    status = NavPathStatus::Invalid;
    if (Empty() || !startPoly) return 0;
    Vector3 targetOnMesh;
    NavPolyRef endPoly = 0;
    if (!SnapTarget(target, targetOnMesh, endPoly)) return 0;
    int n = 0;
    const dtStatus st = _query->findPath(startPoly, endPoly, Ptr(start), Ptr(targetOnMesh), _filter.get(),
                                         polys, &n, kMaxPathPolys);
    if (dtStatusFailed(st) || n <= 0) return 0;
    // A path that ran out of search nodes or buffer also ends short of the target: only one that ends in
    // the target's own polygon is complete.
    const bool reached = polys[n - 1] == endPoly && !dtStatusDetail(st, DT_PARTIAL_RESULT);
    if (reached) {
        end = targetOnMesh;
    } else {
        // The search stopped short, so the path ends at the spot in its last polygon nearest the
        // target as it was asked for, not nearest the snapped one.
        float closest[3];
        if (dtStatusFailed(_query->closestPointOnPoly(polys[n - 1], Ptr(target), closest, nullptr))) return 0;
        end = {closest[0], closest[1], closest[2]};
    }
    status = reached ? NavPathStatus::Complete : NavPathStatus::Partial;
    return n;
}

void NavMesh::Corners(const Vector3& start, const Vector3& end, std::span<const NavPolyRef> polys,
                      std::vector<Vector3>& out) const {
    out.clear();
    // This also keeps an empty mesh, whose `_query` is null, away from the call below, since
    // FindPolys never returns polygons for it.
    if (polys.empty()) return;
    float straight[kMaxCorners * 3];
    int count = 0;
    // The points run from the start to the end, both included, and stop at kMaxCorners. A failed
    // pull leaves `count` at 0, which CalculatePath and FindPath turn into an Invalid path.
    _query->findStraightPath(Ptr(start), Ptr(end), polys.data(), static_cast<int>(polys.size()), straight,
                             nullptr, nullptr, &count, kMaxCorners);
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out.emplace_back(straight[3 * i], straight[3 * i + 1], straight[3 * i + 2]);
}

namespace {
// Where `ref` stands in `polys`; -1 unless exactly once.
int OnlyIndex(std::span<const NavPolyRef> polys, NavPolyRef ref) {
    int at = -1;
    for (std::size_t i = 0; i < polys.size(); ++i)
        if (polys[i] == ref) {
            if (at >= 0) return -1;
            at = static_cast<int>(i);
        }
    return at;
}
}  // namespace

void NavMesh::Corners(const Vector3& start, const Vector3& end, std::span<const NavPolyRef> polys,
                      NavCorridorCorners& c) const {
    // Gives the same corners as a full pull, but reuses the far part of the last result in `c`
    // when it can. An agent moving along its corridor mostly changes the near end, so a short pull
    // to the first corner is often enough. When any condition fails, the code falls through to the
    // full pull at the bottom.
    const int n = static_cast<int>(polys.size());
    if (n == 0) {
        c.count = 0;
        c.valid = false;
        return;
    }
    // Pulled as far as the first corner after the start. After a corner the funnel restarts from that
    // corner and its portal alone: the same corner bits before the same remaining polygons (and end)
    // continue exactly as the last pull did. A polygon found more than once cannot say where the portal
    // was; a last pull that filled the buffer may have been cut short.
    if (c.valid && c.count >= 2 && c.count < kMaxCorners && SameBits(end, c.end)) {
        // Room for the start and the first corner after it. Detour stops once both places are
        // filled, however long the corridor is.
        float head[6];
        unsigned char headFlags[2];
        dtPolyRef headRefs[2];
        int h = 0;
        const dtStatus st =
            _query->findStraightPath(Ptr(start), Ptr(end), polys.data(), n, head, headFlags, headRefs, &h, 2);
        if (dtStatusSucceed(st) && h >= 1 && !(headFlags[h - 1] & DT_STRAIGHTPATH_OFFMESH_CONNECTION)) {
            // The two points are already the whole string when the second is the end, or when
            // start and end fell together into one point. Nothing is needed from the last pull
            // then.
            const bool ended = h < 2 || (headFlags[1] & DT_STRAIGHTPATH_END);
            int m = -1, k = -1, kOld = -1;
            if (!ended && headRefs[1]) {
                // Detour gives with each corner the polygon entered there. Its place in the new
                // and in the last corridor marks where the remaining polygons begin. The loop
                // starts at 1 because point 0 was the last pull's start, not a corner.
                k = OnlyIndex(polys, headRefs[1]);
                kOld = OnlyIndex(c.polys, headRefs[1]);
                for (int i = 1; i < c.count && k >= 0 && kOld >= 0; ++i)
                    if (c.refs[i] == headRefs[1] && SameBits(Vec(&c.verts[3 * i]), Vec(&head[3]))) {
                        m = i;
                        break;
                    }
            }
            // With A B C D E as the last corridor, B C D E now and the corner entering C, `k` is 1
            // and `kOld` is 2. Both leave three polygons, and C D E match, so the points after the
            // corner still hold.
            const bool tail = m >= 1 && n - k == static_cast<int>(c.polys.size()) - kOld &&
                              std::equal(polys.begin() + k, polys.end(), c.polys.begin() + kOld);
            if (ended || tail) {
                if (ended) {
                    c.count = h;
                } else {
                    // The corner keeps what the rest of the last pull made of it (a later equal point
                    // updates its flags).
                    const unsigned char cornerFlags = c.flags[m];
                    const dtPolyRef cornerRef = c.refs[m];
                    // If the last pull held start, P, Q, R and end, and Q is now the first corner,
                    // `m` is 2 and `rest` is 2. R and the end move to places 2 and 3, the count
                    // becomes 4, and the new start and Q fill places 0 and 1 below.
                    const int rest = c.count - m - 1;
                    std::copy_n(c.verts.begin() + 3 * (m + 1), 3 * rest, c.verts.begin() + 6);
                    std::copy_n(c.flags.begin() + (m + 1), rest, c.flags.begin() + 2);
                    std::copy_n(c.refs.begin() + (m + 1), rest, c.refs.begin() + 2);
                    c.count = 2 + rest;
                    headFlags[1] = cornerFlags;
                    headRefs[1] = cornerRef;
                }
                std::copy_n(head, 3 * h, c.verts.begin());
                std::copy_n(headFlags, h, c.flags.begin());
                std::copy_n(headRefs, h, c.refs.begin());
                // Only the corridor has to be stored: `c.end` already has the same bits, and
                // `c.valid` was true on the way in.
                c.polys.assign(polys.begin(), polys.end());
                return;
            }
        }
    }
    // The arrays always get their full length, and `count` says how much of it is in use. The
    // shortcut above relies on this when it copies without resizing.
    c.verts.resize(3 * kMaxCorners);
    c.flags.resize(kMaxCorners);
    c.refs.resize(kMaxCorners);
    c.count = 0;
    _query->findStraightPath(Ptr(start), Ptr(end), polys.data(), n, c.verts.data(), c.flags.data(),
                             c.refs.data(), &c.count, kMaxCorners);
    c.polys.assign(polys.begin(), polys.end());
    c.end = end;
    c.valid = true;
}

// Gives the corners still ahead of `position`, at most `max`, for a caller with room for `max`
// points. The result -1 means these corners cannot replace a pull of that length, so the caller
// has to make its own; 0 means that all of them have been reached.
int NavCorridorCorners::SteerCorners(const Vector3& position, int max, float* outVerts,
                                     unsigned char* outFlags) const {
    // Past `max` corners, a cut-off pull's last corner was still to be updated only by an equal end point,
    // which would have ended the pull there.
    if (count == max) return -1;
    const int n = std::min(count, max);
    for (int i = 0; i < n; ++i)
        if (flags[i] & DT_STRAIGHTPATH_OFFMESH_CONNECTION) return -1;
    constexpr float kMinTargetDistance = 0.01f;
    // Skips the leading corners within 1 cm on the ground plane, usually the agent's own position.
    // With corners 0, 0.005 and 4 m away, only the last is copied and the result is 1.
    int first = 0;
    while (first < n && dtVdist2DSqr(&verts[3 * first], &position.x) <= dtSqr(kMinTargetDistance)) ++first;
    std::copy_n(verts.begin() + 3 * first, 3 * (n - first), outVerts);
    std::copy_n(flags.begin() + first, n - first, outFlags);
    return n - first;
}

template <std::size_t N>
std::size_t NavMesh::PathKeyHash::operator()(const std::array<std::uint32_t, N>& k) const {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint32_t v : k) h = (h ^ v) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}

NavPath NavMesh::CalculatePath(const Vector3& from, const Vector3& to) const {
    // Keyed by the exact bits: a point a hair away may snap to another polygon.
    const std::array<std::uint32_t, 6> key{
        std::bit_cast<std::uint32_t>(from.x), std::bit_cast<std::uint32_t>(from.y),
        std::bit_cast<std::uint32_t>(from.z), std::bit_cast<std::uint32_t>(to.x),
        std::bit_cast<std::uint32_t>(to.y),   std::bit_cast<std::uint32_t>(to.z)};
    // Paths that failed are remembered too and come back as Invalid without a new search.
    if (const auto it = _paths.find(key); it != _paths.end()) return it->second;
    if (_paths.size() >= kMaxRememberedPaths) _paths.clear();
    NavPath path = FindPath(from, to);
    _paths.emplace(key, path);
    return path;
}

NavPath NavMesh::CalculatePath(NavPolyRef startPoly, const Vector3& start, const Vector3& target) const {
    // The polygon is part of the key because this version does not snap the start: the same point
    // given with another polygon starts another search.
    const std::array<std::uint32_t, 7> key{startPoly,
                                           std::bit_cast<std::uint32_t>(start.x),
                                           std::bit_cast<std::uint32_t>(start.y),
                                           std::bit_cast<std::uint32_t>(start.z),
                                           std::bit_cast<std::uint32_t>(target.x),
                                           std::bit_cast<std::uint32_t>(target.y),
                                           std::bit_cast<std::uint32_t>(target.z)};
    if (const auto it = _agentPaths.find(key); it != _agentPaths.end()) return it->second;
    if (_agentPaths.size() >= kMaxRememberedPaths) _agentPaths.clear();
    NavPath path;
    NavPolyRef polys[kMaxPathPolys];
    Vector3 end;
    if (const int n = FindPolys(startPoly, start, target, polys, end, path.status); n > 0) {
        Corners(start, end, std::span(polys, static_cast<std::size_t>(n)), path.corners);
        if (path.corners.empty()) path.status = NavPathStatus::Invalid;
    }
    _agentPaths.emplace(key, path);
    return path;
}

NavPath NavMesh::FindPath(const Vector3& from, const Vector3& to) const {
    NavPath path;
    // A look asks from one point to many: its snap to the mesh is worked out once.
    const std::array<std::uint32_t, 3> fromBits{std::bit_cast<std::uint32_t>(from.x), std::bit_cast<std::uint32_t>(from.y),
                                                std::bit_cast<std::uint32_t>(from.z)};
    // A start that found no floor is remembered as well, so further targets from the same point
    // return at once.
    if (!_lastStart.valid || _lastStart.bits != fromBits) {
        _lastStart.found = SamplePosition(from, StartExtents(), _lastStart.onMesh, &_lastStart.poly);
        _lastStart.bits = fromBits;
        _lastStart.valid = true;
    }
    if (!_lastStart.found) return path;
    const Vector3 start = _lastStart.onMesh;
    const NavPolyRef startPoly = _lastStart.poly;
    NavPolyRef polys[kMaxPathPolys];
    Vector3 end;
    const int n = FindPolys(startPoly, start, to, polys, end, path.status);
    if (n == 0) return path;
    Corners(start, end, std::span(polys, static_cast<std::size_t>(n)), path.corners);
    // FindPolys may have reported Complete or Partial, but without corners there is nothing to
    // walk along.
    if (path.corners.empty()) path.status = NavPathStatus::Invalid;
    return path;
}

}  // namespace tf::engine
