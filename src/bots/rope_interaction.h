#pragma once
#include <span>
#include <vector>

#include "platform/game_api.h"

namespace tf::engine {
class NavMeshAgent;
}

namespace tf {

class RopePickUpTrigger;
class SetRopeTrigger;
enum class TeamId : std::int32_t;

// The level's sockets as they stood when it was created, in scene search order; sockets switched on
// or made later are never listed.
class RopeInteractionHolder : public Component {
public:
    std::span<const Ref<RopePickUpTrigger>> PickUp() const { return _pickUps; }
    std::span<const Ref<SetRopeTrigger>> SetRopes() const { return _setRopes; }

    static void Describe(io::TypeBuilder<RopeInteractionHolder>&) {}

protected:
    // The whole scene is constructed before any Awake, so every socket is found, in search order.
    void Awake() override;

private:
    std::vector<Ref<RopePickUpTrigger>> _pickUps;
    std::vector<Ref<SetRopeTrigger>> _setRopes;
};

// A bot's questions to the registry: the nearest pick-up socket of its team with a rope to give, and
// the nearest free socket of another team's building among those it counts as reachable.
class RopeInteractionHandler : public Component {
public:
    // Path length from which a set socket counts as out of reach, unless the draw waives it.
    static constexpr float kReachDistance = 30.0f;

    bool TryGetClosestRopePickUp(TeamId teamId, const Vector3& position, RopePickUpTrigger*& closestRopeAttach);
    bool TryGetClosestSetRope(engine::NavMeshAgent& navMeshAgent, TeamId teamId, const Vector3& position,
                              SetRopeTrigger*& closestSetRope);

    static void Describe(io::TypeBuilder<RopeInteractionHandler>&) {}

private:
    bool TryFindRopeHolder();
    // `waived`: the socket's draw (IsBotGonaFail) came out true, which counts it as reachable.
    bool CanReach(engine::NavMeshAgent& navMeshAgent, const Vector3& targetPosition, bool waived);
    // True for 50 of the 101 draws 0..100.
    static bool IsBotGonaFail();

    Ref<RopeInteractionHolder> _ropeInteractionHolder;
};

}  // namespace tf
