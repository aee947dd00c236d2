#pragma once
#include <vector>

#include "platform/game_api.h"

namespace tf {

class RopeSpawner;

// Gives each rope spawner of the loaded scenes its own rope point, the object its ropes hang under.
// Which point goes to which spawner follows the engine's order; each spawner moves its point onto itself
// before its first frame, so the pairing never decides where a point stands.
class RopePointsDistributor : public Component {
public:
    const std::vector<Ref<RopeSpawner>>& Spawners() const { return _spawners; }

    static void Describe(io::TypeBuilder<RopePointsDistributor>& t);

protected:
    // At creation, before any spawner's first frame: pairs spawners with `_points` in order. With fewer
    // points than spawners the rest keep the point their scene gave them.
    void Awake() override;

private:
    std::vector<Ref<RopeSpawner>> _spawners;
    std::vector<Ref<Transform>> _points;
};

}  // namespace tf
