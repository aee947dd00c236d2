/*
 * Moves an object over the navigation mesh along a polygon corridor and keeps the object's
 * transform and its point on the mesh in agreement. A destination is turned into a corridor, which
 * each step pulls into a few corners, steers toward and shortens as the agent advances. Work that
 * needs a valid place on the mesh first checks the mesh's build count and the transform's change
 * version, and snaps the object again if either has moved on. Changes to the corridor raise a
 * version number, and the cached corners and remaining distance are trusted only while that number
 * and the build count match.
 */
#include "platform/nav/nav_mesh_agent.h"

#include <algorithm>
#include <cmath>

#include <DetourNavMeshQuery.h>
#include <DetourPathCorridor.h>

#include "platform/core/transform.h"
#include "platform/io/registry.h"
#include "platform/nav/nav_avoidance.h"
#include "platform/nav/nav_world.h"

namespace tf::engine {

namespace {
// A destination moved less than this keeps the current path.
constexpr float kSameTarget = 1e-3f;  // m
// Below this the object is taken as where the agent left it (float noise of parent transforms).
constexpr float kMovedByOthers = 1e-4f;  // m

// Relies on x, y and z lying next to each other as floats; the pointer lives only as long as the
// vector passed in.
const float* Ptr(const Vector3& v) {
    return &v.x;
}
Vector3 Vec(const float* p) {
    return {p[0], p[1], p[2]};
}
Vector3 Flat(const Vector3& v) {
    return {v.x, 0.0f, v.z};
}
}  // namespace

// init allocates the polygon buffer that every later reset and setCorridor writes into, so it has
// to come first.
NavMeshAgent::NavMeshAgent() : _corridor(std::make_unique<dtPathCorridor>()) {
    _corridor->init(NavMesh::kMaxPathPolys);
}

NavMeshAgent::~NavMeshAgent() = default;

void NavMeshAgent::Describe(io::TypeBuilder<NavMeshAgent>& t) {
    t.Field("_speed", &NavMeshAgent::_speed).Min(0.0);
    t.Field("_acceleration", &NavMeshAgent::_acceleration).Min(0.0);
    t.Field("_angularSpeed", &NavMeshAgent::_angularSpeed).Min(0.0);
    t.Field("_stoppingDistance", &NavMeshAgent::_stoppingDistance).Min(0.0);
    t.Field("_autoBraking", &NavMeshAgent::_autoBraking);
    // The only numeric field without a minimum: a negative offset puts the object's origin below
    // its point on the mesh.
    t.Field("_baseOffset", &NavMeshAgent::_baseOffset);
    t.Field("_radius", &NavMeshAgent::_radius).Min(0.0);
    t.Field("_avoidance", &NavMeshAgent::_avoidance);
}

// Clearing _everPlaced makes the first placement after enabling a lenient one, wherever the object
// was left while disabled.
void NavMeshAgent::OnEnable() {
    _placed = false;
    _everPlaced = false;
    NavMeshWorld::Current().AddAgent(*this);
    if (_avoidance) NavAvoidance::Current().Add(*this);
}

// Looks the services up without requiring them, so disabling still works when the engine or either
// service is absent.
void NavMeshAgent::OnDisable() {
    if (Engine* e = Engine::Current()) {
        if (NavMeshWorld* w = e->TryGet<NavMeshWorld>()) w->RemoveAgent(*this);
        if (NavAvoidance* a = e->TryGet<NavAvoidance>()) a->Remove(*this);
    }
    _placed = false;
    _hasPath = false;
    _hasDestination = false;
    _velocity = Vec3::Zero;
}

Vector3 NavMeshAgent::FeetOfObject() const {
    return GetTransform().Position() - Vector3(0.0f, _baseOffset, 0.0f);
}

// Snaps the object to the mesh and starts a fresh one-polygon corridor there. On failure the agent
// stands still but keeps its destination, so a later successful placement plans toward it. The
// result tells only whether the agent was placed, not whether the destination could be reached.
bool NavMeshAgent::Place(NavMeshWorld& world, Placement how) {
    const NavMesh& mesh = world.Mesh();
    _placedOnBuild = world.BuildCount();
    const Vector3 feet = FeetOfObject();
    Vector3 onMesh;
    NavPolyRef poly = 0;
    _placed = mesh.SamplePosition(feet, mesh.StartExtents(), onMesh, &poly);
    if (_placed && how == Placement::Strict) {
        // Only a point right under the object: Detour also offers edge points of polygons merely near it.
        const NavMeshBuildSettings& s = mesh.Settings();
        // With the default settings this accepts 0.3 m sideways and 0.4 + 0.2 = 0.6 m of height: a
        // point 0.2 m aside and 0.5 m up passes, one 0.35 m aside does not.
        _placed = glm::length(Flat(onMesh - feet)) <= s.cellSize &&
                  std::abs(onMesh.y - feet.y) <= s.maxClimb + s.cellHeight;
    }
    _hasPath = false;
    if (!_placed) {
        _velocity = Vec3::Zero;
        return false;
    }
    _everPlaced = true;
    _position = onMesh;
    _corridor->reset(poly, Ptr(onMesh));
    ++_corridorVersion;
    WritePose(GetTransform().Rotation());
    if (_hasDestination) Replan(world);
    return true;
}

bool NavMeshAgent::EnsurePlaced(NavMeshWorld& world) {
    if (!IsLive()) return false;
    world.Mesh();  // a rebuild bumps the build count
    if (_placed && _placedOnBuild == world.BuildCount()) {
        const Transform& t = GetTransform();
        if (t.ChangeVersion() == _writtenVersion) return true;
        // Something touched the transform without really moving it, a pure rotation for instance.
        // Only the version is taken over; the written position stays the reference, so tiny shifts
        // add up until they count as a move.
        if (glm::distance(t.Position(), _writtenPosition) <= kMovedByOthers) {
            _writtenVersion = t.ChangeVersion();
            return true;
        }
        return Place(world, Placement::Strict);
    }
    // An agent that stood on the previous build, or was never placed, may snap from anywhere in
    // the search box. One that has lost its place must be right over the mesh to be picked up
    // again, and this is retried on each call.
    return Place(world, _placed || !_everPlaced ? Placement::Lenient : Placement::Strict);
}

// Needs a placed agent, since the search starts from the corridor's first polygon. Any polygons
// found count as success, with _status telling complete from partial; with none, the corridor
// shrinks back to the agent's own polygon.
bool NavMeshAgent::Replan(NavMeshWorld& world) {
    const NavMesh& mesh = world.Mesh();
    _plannedTarget = _destination;
    std::vector<NavPolyRef> polys;
    Vector3 end;
    const int n =
        mesh.FindPolygonPath(_corridor->getFirstPoly(), _position, _destination, polys, end, _status);
    if (n == 0) {
        _hasPath = false;
        _corridor->reset(_corridor->getFirstPoly(), Ptr(_position));
        ++_corridorVersion;
        return false;
    }
    _corridor->setCorridor(Ptr(end), polys.data(), n);
    ++_corridorVersion;
    _hasPath = true;
    return true;
}

bool NavMeshAgent::SetDestination(const Vector3& target) {
    NavMeshWorld& world = NavMeshWorld::Current();
    const bool same = _hasDestination && glm::distance(target, _destination) <= kSameTarget;
    // Stored before the placement check, so a target set while off the mesh is planned for once
    // the agent is placed.
    _destination = target;
    _hasDestination = true;
    if (!EnsurePlaced(world)) return false;
    // The planned target is compared too because _destination follows each call. A target creeping
    // 0.6 mm per call always looks the same as the last one, but after two calls it is 1.2 mm from
    // the planned point and forces a new path.
    if (same && _hasPath && glm::distance(target, _plannedTarget) <= kSameTarget) return true;
    return Replan(world);
}

// Leaves the velocity alone, so a moving agent brakes to rest over the next steps instead of
// halting at once.
void NavMeshAgent::ResetPath() {
    _hasPath = false;
    _hasDestination = false;
    if (_placed) _corridor->reset(_corridor->getFirstPoly(), Ptr(_position));
    ++_corridorVersion;
}

NavPath NavMeshAgent::Path() const {
    NavPath path;
    if (!_hasPath || !_placed) return path;
    const NavMesh& mesh = NavMeshWorld::Current().Mesh();
    // Polygon references belong to one build. Being const, this cannot place the agent again, so
    // until the next placement an outdated corridor yields an invalid path.
    if (_placedOnBuild != NavMeshWorld::Current().BuildCount()) return path;
    path.status = _status;
    const NavCorridorCorners& c = Pulled(mesh, NavMeshWorld::Current().BuildCount());
    path.corners.reserve(static_cast<std::size_t>(c.count));
    for (int i = 0; i < c.count; ++i) path.corners.push_back(Vec(&c.verts[3 * static_cast<std::size_t>(i)]));
    if (path.corners.empty()) path.status = NavPathStatus::Invalid;
    return path;
}

// Pulls the corridor again only after its version or the build has changed. A mere version change
// keeps the old corners valid as input, letting the mesh take over their unchanged tail. The
// returned reference is overwritten by the next pull.
const NavCorridorCorners& NavMeshAgent::Pulled(const NavMesh& mesh, std::uint32_t build) const {
    if (_pull.corridorVersion == _corridorVersion && _pull.build == build) return _pull.corners;
    if (_pull.build != build) _pull.corners.valid = false;  // another mesh's polygons
    mesh.Corners(_position, Vec(_corridor->getTarget()),
                 std::span(_corridor->getPath(), static_cast<std::size_t>(_corridor->getPathCount())),
                 _pull.corners);
    _pull.corridorVersion = _corridorVersion;
    _pull.build = build;
    return _pull.corners;
}

float NavMeshAgent::RemainingDistance() const {
    // Asked by the behaviours every frame; while the corridor stands (the agent waiting or arrived), the
    // walk along it gives the same length.
    NavMeshWorld& world = NavMeshWorld::Current();
    world.Mesh();  // a rebuild first, as the path would see it
    // The two flags are part of the key because disabling or a failed placement clears them
    // without raising the corridor version. Without a path the length is 0, the same as on
    // arrival.
    if (_remaining.corridorVersion == _corridorVersion && _remaining.build == world.BuildCount() &&
        _remaining.hasPath == _hasPath && _remaining.placed == _placed)
        return _remaining.length;
    const float length = Path().Length();
    _remaining = {_corridorVersion, world.BuildCount(), _hasPath, _placed, length};
    return length;
}

// Leaves the agent's own path untouched. A placed agent starts from its known polygon, which
// spares snapping the start; otherwise the object's feet are snapped.
NavPath NavMeshAgent::CalculatePath(const Vector3& target) const {
    NavMeshWorld& world = NavMeshWorld::Current();
    const NavMesh& mesh = world.Mesh();
    if (!_placed || _placedOnBuild != world.BuildCount()) return mesh.CalculatePath(FeetOfObject(), target);
    return mesh.CalculatePath(_corridor->getFirstPoly(), _position, target);
}

NavPath CalculatePath(const NavMeshAgent& agent, const Vector3& target) {
    return agent.CalculatePath(target);
}

// Takes the object's position, not that of its feet. If no mesh is near, nothing changes;
// otherwise the agent lands at rest and plans again for a destination it still has.
bool NavMeshAgent::Warp(const Vector3& position) {
    NavMeshWorld& world = NavMeshWorld::Current();
    const NavMesh& mesh = world.Mesh();
    Vector3 onMesh;
    NavPolyRef poly = 0;
    if (!IsLive() ||
        !mesh.SamplePosition(position - Vector3(0.0f, _baseOffset, 0.0f), mesh.StartExtents(), onMesh, &poly))
        return false;
    _placedOnBuild = world.BuildCount();
    _placed = _everPlaced = true;
    _position = onMesh;
    _velocity = Vec3::Zero;
    _hasPath = false;
    _corridor->reset(poly, Ptr(onMesh));
    ++_corridorVersion;
    WritePose(GetTransform().Rotation());
    if (_hasDestination) Replan(world);
    return true;
}

void NavMeshAgent::WritePose(const Quaternion& rotation) {
    Transform& t = GetTransform();
    _writtenPosition = _position + Vector3(0.0f, _baseOffset, 0.0f);
    t.SetPositionAndRotation(_writtenPosition, rotation);
    // Read back after the write, since going through parent transforms may round the position. The
    // version is also taken last, so that the agent's own write is not mistaken for a move by
    // others.
    _writtenPosition = t.Position();
    _writtenVersion = t.ChangeVersion();
}

// Advances the agent by one frame; dt must be above zero because the velocity is recovered by
// dividing by it. Without a path, or while stopped, the desired velocity stays zero and the agent
// brakes.
void NavMeshAgent::Step(NavMeshWorld& world, float dt) {
    if (!EnsurePlaced(world)) return;
    const NavMesh& mesh = world.Mesh();

    Vector3 desired{0.0f};
    float maxStep = std::numeric_limits<float>::infinity();
    if (_hasPath) {
        if (_steer.corridorVersion != _corridorVersion || _steer.build != world.BuildCount()) {
            _steer.count = Pulled(mesh, world.BuildCount())
                               .SteerCorners(_position, kSteerCorners, _steer.corners, _steer.flags);
            // The kept corners cannot answer for this pull, so Detour searches the corridor
            // itself.
            if (_steer.count < 0) {
                dtPolyRef polys[kSteerCorners];
                _steer.count = _corridor->findCorners(_steer.corners, _steer.flags, polys, kSteerCorners,
                                                      &mesh.Query(), &mesh.Filter());
            }
            _steer.corridorVersion = _corridorVersion;
            _steer.build = world.BuildCount();
        }
        const float* corners = _steer.corners;
        const unsigned char* flags = _steer.flags;
        const int n = _steer.count;
        float toEnd = 0.0f;
        Vector3 from = _position;
        for (int i = 0; i < n; ++i) {
            toEnd += glm::distance(from, Vec(&corners[3 * i]));
            from = Vec(&corners[3 * i]);
        }
        // Only a few corners are looked at, so toEnd is the full distance only if the last one is
        // flagged as the end. No corners at all means the agent is already on it.
        const bool endInSight = n == 0 || (flags[n - 1] & DT_STRAIGHTPATH_END) != 0;
        // Also catches the case without corners, where toEnd is 0, so the branch below can read
        // the first corner and take the root of a positive distance.
        if (endInSight && toEnd <= _stoppingDistance) {
            _velocity = Vec3::Zero;  // arrived: the path stays, the agent stands
        } else if (!_stopped) {
            // With acceleration 8, 1.5 m to go and a stopping distance of 0.5 m, braking allows
            // sqrt(2 * 8 * 1) = 4 m/s.
            float speed = _speed;
            // Braking from v over d at deceleration a needs v^2 = 2 a d.
            if (endInSight && _autoBraking)
                speed = std::min(speed, std::sqrt(2.0f * _acceleration * (toEnd - _stoppingDistance)));
            const Vector3 dir = Flat(Vec(corners) - _position);
            const float len = glm::length(dir);
            if (len > 1e-6f) desired = dir / len * speed;
            if (_avoidance && (desired.x != 0.0f || desired.z != 0.0f))
                if (NavAvoidance* avoidance = Engine::Require().TryGet<NavAvoidance>())
                    desired = avoidance->Avoid(*this, _position, _velocity, desired, _radius, speed);
            // Never past the end within one frame.
            if (endInSight && n == 1) maxStep = toEnd;
        }
    }

    // The stored velocity includes climbing along the surface; only its horizontal part is
    // steered.
    const Vector3 velocity = MoveTowards(Flat(_velocity), desired, _acceleration * dt);
    Quaternion rotation = GetTransform().Rotation();
    const float speed = glm::length(velocity);
    // Returning before the corridor is touched keeps its version, so a standing agent goes on
    // using its cached corners and distance.
    if (speed <= 1e-6f) {
        _velocity = Vec3::Zero;
        return;
    }
    Vector3 step = velocity * dt;
    // At 4 m/s and 0.05 s the step is 0.2 m; with 0.15 m left it is scaled by 0.75 to end exactly
    // there.
    if (glm::length(step) > maxStep) step *= maxStep / glm::length(step);
    const Vector3 before = _position;
    // Detour keeps the move on the mesh and updates the corridor's polygons, so the position must
    // be read back from it.
    _corridor->movePosition(Ptr(before + step), &mesh.Query(), &mesh.Filter());
    ++_corridorVersion;
    _position = Vec(_corridor->getPos());
    // Sliding along a wall shortens the move; the velocity is what was actually done.
    _velocity = (_position - before) / dt;
    // Turns toward the intended direction, not the one left after sliding; an angular speed of 0
    // leaves the rotation as it is.
    if (_angularSpeed > 0.0f)
        rotation = RotateTowards(rotation, LookRotation(velocity / speed), _angularSpeed * dt);
    WritePose(rotation);
}

}  // namespace tf::engine
