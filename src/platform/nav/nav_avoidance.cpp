#include "platform/nav/nav_avoidance.h"

#include <algorithm>

#include <DetourObstacleAvoidance.h>

#include "platform/core/transform.h"
#include "platform/io/registry.h"
#include "platform/nav/nav_mesh_agent.h"

namespace tf::engine {

namespace {
// Neighbours are looked for within this many of the agent's radii (Detour's crowd uses 12).
constexpr float kQueryRangeRadii = 12.0f;
constexpr float kHorizon = 2.5f;  // s ahead that a meeting counts

// Detour's crowd's "good" quality: 7 directions on 2 rings, refined 5 times (about 75 samples).
dtObstacleAvoidanceParams Params() {
    dtObstacleAvoidanceParams p{};
    p.velBias = 0.4f;
    p.weightDesVel = 2.0f;
    p.weightCurVel = 0.75f;
    p.weightSide = 0.75f;
    p.weightToi = 2.5f;
    p.horizTime = kHorizon;
    p.gridSize = 33;
    p.adaptiveDivs = 7;
    p.adaptiveRings = 2;
    p.adaptiveDepth = 5;
    return p;
}

Vector3 Flat(const Vector3& v) {
    return {v.x, 0.0f, v.z};
}

// Whether a body `offset` away, approached at relative velocity `closing`, comes within `reach`
// inside the horizon: the closest approach is at t = offset.closing / |closing|^2.
bool WouldMeet(const Vector3& offset, const Vector3& closing, float reach) {
    const float c2 = glm::dot(closing, closing);
    float t = c2 > 1e-8f ? glm::dot(offset, closing) / c2 : 0.0f;
    t = std::clamp(t, 0.0f, kHorizon);
    return glm::length(offset - closing * t) < reach;
}
}  // namespace

void AvoidanceObstacle::Describe(io::TypeBuilder<AvoidanceObstacle>& t) {
    t.Field("_radius", &AvoidanceObstacle::_radius).Min(0.0);
}

void AvoidanceObstacle::OnEnable() {
    NavAvoidance::Current().Add(*this);
}

void AvoidanceObstacle::OnDisable() {
    if (Engine* e = Engine::Current())
        if (NavAvoidance* a = e->TryGet<NavAvoidance>()) a->Remove(*this);
}

NavAvoidance::NavAvoidance() : _query(dtAllocObstacleAvoidanceQuery(), &dtFreeObstacleAvoidanceQuery) {
    _query->init(kMaxNeighbours, 0);
}

NavAvoidance::~NavAvoidance() = default;

void NavAvoidance::Add(Component& member) {
    for (const Member& m : _members)
        if (m.component.Get() == &member) return;
    Member m;
    m.component = &member;
    m.isAgent = dynamic_cast<NavMeshAgent*>(&member) != nullptr;
    _members.push_back(std::move(m));
}

void NavAvoidance::Remove(Component& member) {
    std::erase_if(_members, [&](const Member& m) { return !m.component || m.component.Get() == &member; });
    std::erase_if(_snapshot, [&](const Snapshot& s) { return s.owner == &member; });
}

void NavAvoidance::AfterRoutines(float dt) {
    std::erase_if(_members, [](const Member& m) { return !m.component; });
    _snapshot.clear();
    for (Member& m : _members) {
        Component& c = *m.component;
        if (!c.IsLive()) continue;
        Snapshot s;
        s.owner = &c;
        if (m.isAgent) {
            const auto& agent = static_cast<const NavMeshAgent&>(c);
            if (!agent.IsOnNavMesh()) continue;
            s.position = agent.GetTransform().Position() - Vector3(0.0f, agent.BaseOffset(), 0.0f);
            s.velocity = Flat(agent.Velocity());
            s.radius = agent.Radius();
        } else {
            const auto& obstacle = static_cast<const AvoidanceObstacle&>(c);
            s.position = c.GetTransform().Position();
            // A body that jumped (placed, respawned) is taken as standing for that frame.
            s.velocity = m.seen && dt > 0.0f ? Flat(s.position - m.lastPosition) / dt : Vec3::Zero;
            if (glm::length(s.velocity) > 50.0f) s.velocity = Vec3::Zero;
            s.radius = obstacle.Radius();
            m.lastPosition = s.position;
            m.seen = true;
        }
        _snapshot.push_back(s);
    }
}

Vector3 NavAvoidance::Avoid(const NavMeshAgent& agent, const Vector3& position, const Vector3& velocity,
                            const Vector3& desired, float radius, float maxSpeed) {
    if (_snapshot.empty() || maxSpeed <= 0.0f) return desired;
    _near.clear();
    const float range = kQueryRangeRadii * radius;
    for (std::size_t i = 0; i < _snapshot.size(); ++i) {
        const Snapshot& s = _snapshot[i];
        if (s.owner == &agent) continue;
        // Bodies on another floor level do not meet.
        if (std::abs(s.position.y - position.y) > 2.0f) continue;
        const float d = glm::length(Flat(s.position - position)) - s.radius;
        if (d <= range) _near.push_back({d, i});
    }
    if (_near.empty()) return desired;
    std::stable_sort(_near.begin(), _near.end(), [](const Near& a, const Near& b) { return a.distance < b.distance; });
    const std::size_t count = std::min<std::size_t>(_near.size(), kMaxNeighbours);

    // The path's own velocity is kept exactly (braking and stopping included) while it meets no one
    // within the horizon.
    bool threatened = false;
    for (std::size_t i = 0; i < count && !threatened; ++i) {
        const Snapshot& s = _snapshot[_near[i].index];
        threatened = WouldMeet(Flat(s.position - position), Flat(desired) - s.velocity, radius + s.radius);
    }
    if (!threatened) return desired;

    _query->reset();
    for (std::size_t i = 0; i < count; ++i) {
        const Snapshot& s = _snapshot[_near[i].index];
        // Detour wants the neighbour's desired velocity too; its last velocity stands in for it.
        _query->addCircle(&s.position.x, s.radius, &s.velocity.x, &s.velocity.x);
    }
    static const dtObstacleAvoidanceParams kParams = Params();
    const Vector3 vel = Flat(velocity), dvel = Flat(desired);
    Vector3 out{0.0f};
    _query->sampleVelocityAdaptive(&position.x, radius, maxSpeed, &vel.x, &dvel.x, &out.x, &kParams);
    return Flat(out);
}

}  // namespace tf::engine
