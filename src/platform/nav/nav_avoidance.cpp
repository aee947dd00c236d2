#include "platform/nav/nav_avoidance.h"

#include <algorithm>
#include <cmath>
#include <tuple>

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

// The grid cell of a coordinate; far-off or broken positions share the outermost cells.
std::int32_t CellOf(float v, float size) {
    const float c = std::floor(v / size);
    return c != c ? 0 : static_cast<std::int32_t>(std::clamp(c, -1.0e6f, 1.0e6f));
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
    // Kept in place, unowned, so that the grid's indices stay right; unowned bodies are passed over.
    for (Snapshot& s : _snapshot)
        if (s.owner == &member) s.owner = nullptr;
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
    BuildGrid();
}

void NavAvoidance::BuildGrid() {
    _cells.clear();
    _cellSize = 0.0f;
    _maxRadius = 0.0f;
    for (const Snapshot& s : _snapshot) _maxRadius = std::max(_maxRadius, s.radius);
    // A few bodies are looked at one by one faster than sorted into cells.
    if (_snapshot.size() <= 2 * kMaxNeighbours) return;
    // A cell as wide as the farthest reach (an agent as large as the largest body, to a body as large),
    // with a margin for rounding: whatever an agent can reach lies in its own cell or the eight around it.
    // A larger agent that joined since looks at everyone.
    const float reach = (kQueryRangeRadii + 1.0f) * _maxRadius;
    if (!(reach > 0.0f) || !std::isfinite(reach)) return;
    _cellSize = reach * 1.01f + 0.01f;
    _cells.reserve(_snapshot.size());
    for (std::size_t i = 0; i < _snapshot.size(); ++i)
        _cells.push_back({CellOf(_snapshot[i].position.z, _cellSize), CellOf(_snapshot[i].position.x, _cellSize),
                          static_cast<std::uint32_t>(i)});
    std::sort(_cells.begin(), _cells.end(), [](const Cell& a, const Cell& b) {
        return std::tie(a.row, a.column, a.index) < std::tie(b.row, b.column, b.index);
    });
}

void NavAvoidance::Gather(const Component& agent, const Vector3& position, float range) {
    _near.clear();
    auto consider = [&](std::size_t i) {
        const Snapshot& s = _snapshot[i];
        if (!s.owner || s.owner == &agent) return;
        // Bodies on another floor level do not meet.
        if (std::abs(s.position.y - position.y) > 2.0f) return;
        const float d = glm::length(Flat(s.position - position)) - s.radius;
        if (d <= range) _near.push_back({d, i});
    };
    if (_cellSize <= 0.0f || range + _maxRadius > _cellSize) {
        for (std::size_t i = 0; i < _snapshot.size(); ++i) consider(i);
        return;
    }
    const std::int32_t row = CellOf(position.z, _cellSize), column = CellOf(position.x, _cellSize);
    for (std::int32_t r = row - 1; r <= row + 1; ++r) {
        const auto lessThan = [](const Cell& c, const std::pair<std::int32_t, std::int32_t>& key) {
            return std::tie(c.row, c.column) < std::tie(key.first, key.second);
        };
        auto it = std::lower_bound(_cells.begin(), _cells.end(), std::pair{r, column - 1}, lessThan);
        for (; it != _cells.end() && it->row == r && it->column <= column + 1; ++it) consider(it->index);
    }
}

Vector3 NavAvoidance::Avoid(const NavMeshAgent& agent, const Vector3& position, const Vector3& velocity,
                            const Vector3& desired, float radius, float maxSpeed) {
    if (_snapshot.empty() || maxSpeed <= 0.0f) return desired;
    Gather(agent, position, kQueryRangeRadii * radius);
    if (_near.empty()) return desired;
    // Nearest first, ties in snapshot order: the same neighbours whichever cells they came from.
    const std::size_t count = std::min<std::size_t>(_near.size(), kMaxNeighbours);
    std::partial_sort(_near.begin(), _near.begin() + static_cast<std::ptrdiff_t>(count), _near.end(),
                      [](const Near& a, const Near& b) {
                          return a.distance < b.distance || (a.distance == b.distance && a.index < b.index);
                      });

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
