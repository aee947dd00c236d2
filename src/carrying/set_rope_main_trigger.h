#pragma once
#include <vector>

#include "platform/game_api.h"
#include "platform/physics/collider.h"

namespace tf {

class RopeHandler;
class SetRopeTrigger;

// The zone around a building: a carrier that walks in with a rope is given the closest free socket,
// whose attach delay starts at once. Also tells the building how many sockets it has.
class SetRopeMainTrigger : public Component {
public:
    const std::vector<Ref<SetRopeTrigger>>& Triggers() const { return _triggers; }

    // Listed sockets whose object is active in the hierarchy at this moment.
    int GetActiveTriggerCount() const;

    static void Describe(io::TypeBuilder<SetRopeMainTrigger>& t);

protected:
    void OnTriggerEnter(engine::Collider& other) override;

private:
    // The closest active free socket of another building than the carrier's pick-up socket; ties keep
    // the one listed first. A carrier that was never handed a rope by a pick-up socket gets none.
    bool TryFindClosestTrigger(RopeHandler& handler, SetRopeTrigger*& closestTrigger) const;

    std::vector<Ref<SetRopeTrigger>> _triggers;
};

}  // namespace tf
