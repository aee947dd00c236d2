/*
 * Rebuilds the spawner list from the scene at creation and deals out the points by index.
 */
#include "ropes/rope_point.h"

#include <algorithm>

#include "ropes/rope_spawner.h"

namespace tf {

void RopePointsDistributor::Describe(io::TypeBuilder<RopePointsDistributor>& t) {
    t.Field("_spawners", &RopePointsDistributor::_spawners);
    t.Field("_points", &RopePointsDistributor::_points);
}

void RopePointsDistributor::Awake() {
    _spawners.clear();
    for (RopeSpawner* spawner : FindObjectsOfType<RopeSpawner>()) _spawners.emplace_back(spawner);
    // The shorter list decides: 5 spawners and 3 points give n = 3, so neither index overruns.
    const std::size_t n = std::min(_spawners.size(), _points.size());
    for (std::size_t i = 0; i < n; ++i)
        if (_spawners[i]) _spawners[i]->SetRopePoint(_points[i].Get());
}

}  // namespace tf
