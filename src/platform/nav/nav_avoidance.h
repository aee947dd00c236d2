#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/core.h"

class dtObstacleAvoidanceQuery;

namespace tf::engine {

namespace io {
template <class T>
class TypeBuilder;
}

class NavMeshAgent;

// A moving body that agents steer around without being an agent itself (the player's figure). Its
// velocity is read from how its object moved over the last frame.
class AvoidanceObstacle final : public Component {
public:
    float Radius() const { return _radius; }
    void SetRadius(float r) { _radius = r > 0.0f ? r : 0.0f; }
    static void Describe(io::TypeBuilder<AvoidanceObstacle>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    float _radius = 0.4f;  // m
};

// Local avoidance between agents, and of obstacles, by Detour's velocity sampling: each agent keeps the
// velocity its path following asks for unless a neighbour is close, and then takes the sampled velocity
// nearest to it that does not run into anyone within the time horizon. Everyone steers against where the
// others stood and went at the start of the agents' phase, so the order in which agents step does not
// matter; the sampling is plain arithmetic, the same on every run. What one agent costs is bounded
// however many walk: neighbours come from a grid of the snapshot (only the cells within reach are
// looked at), at most kMaxNeighbours of them are weighed, and sampling runs only when one is on course
// to meet it.
class NavAvoidance final : public EngineSystem {
public:
    // Before the agents' phase of the navigation world (50).
    static constexpr int kOrder = 40;
    // Neighbours taken into account per agent, nearest first.
    static constexpr int kMaxNeighbours = 6;

    NavAvoidance();
    ~NavAvoidance() override;

    static NavAvoidance& Current() { return Engine::Require().Get<NavAvoidance>(); }

    void AfterRoutines(float dt) override;

    // The velocity `agent` (at `position`, moving at `velocity`) should take instead of `desired`, no
    // faster than `maxSpeed`. Returns `desired` unchanged when no one is near.
    Vector3 Avoid(const NavMeshAgent& agent, const Vector3& position, const Vector3& velocity,
                  const Vector3& desired, float radius, float maxSpeed);

    // ---- Used by the agents and obstacles ----
    void Add(Component& member);
    void Remove(Component& member);

private:
    struct Member {
        Ref<Component> component;
        bool isAgent = false;
        Vector3 lastPosition{0.0f};
        bool seen = false;
    };
    struct Snapshot {
        const Component* owner = nullptr;
        Vector3 position{0.0f};
        Vector3 velocity{0.0f};
        float radius = 0.0f;
    };
    struct Near {
        float distance;
        std::size_t index;
    };
    // The snapshot's bodies by grid cell: (row, column, index) in order, so that a row's run of
    // columns is one contiguous range.
    struct Cell {
        std::int32_t row, column;
        std::uint32_t index;
    };
    void BuildGrid();
    void Gather(const Component& agent, const Vector3& position, float range);
    std::vector<Member> _members;
    std::vector<Snapshot> _snapshot;
    std::vector<Cell> _cells;
    float _cellSize = 0.0f;   // 0: no grid, every body is looked at
    float _maxRadius = 0.0f;  // the largest body in the snapshot
    std::vector<Near> _near;
    std::unique_ptr<dtObstacleAvoidanceQuery, void (*)(dtObstacleAvoidanceQuery*)> _query;
};

}  // namespace tf::engine
