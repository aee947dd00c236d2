/*
 * Answers a bot's searches for the nearest usable socket. RopeInteractionHolder lists the level's
 * sockets once in Awake, and each RopeInteractionHandler finds that holder on first use and keeps
 * it. Both searches filter the list and keep the smallest straight-line distance; the one for set
 * sockets also applies a path length limit that a random draw can waive, so the same question may
 * get different answers.
 */
#include "bots/rope_interaction.h"

#include <limits>

#include "carrying/set_rope_trigger.h"
#include "match/building.h"
#include "platform/nav/nav_mesh_agent.h"
#include "ropes/rope_pick_up_trigger.h"

namespace tf {

void RopeInteractionHolder::Awake() {
    for (RopePickUpTrigger* p : FindObjectsOfType<RopePickUpTrigger>()) _pickUps.emplace_back(p);
    for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>()) _setRopes.emplace_back(s);
}

bool RopeInteractionHandler::TryFindRopeHolder() {
    // The scene is searched only while no holder is known; with none in the level, both searches
    // fail.
    if (_ropeInteractionHolder) return true;
    _ropeInteractionHolder = FindObjectOfType<RopeInteractionHolder>();
    return static_cast<bool>(_ropeInteractionHolder);
}

bool RopeInteractionHandler::TryGetClosestRopePickUp(TeamId teamId, const Vector3& position,
                                                     RopePickUpTrigger*& closestRopeAttach) {
    // Cleared first, so the caller gets null on every failing path.
    closestRopeAttach = nullptr;
    if (!TryFindRopeHolder()) return false;
    // Starting from the largest float lets the first socket that passes the filters win.
    float best = std::numeric_limits<float>::max();
    for (const Ref<RopePickUpTrigger>& ref : _ropeInteractionHolder->PickUp()) {
        RopePickUpTrigger* p = ref.Get();
        if (!p || !p->Building() || p->Building()->TeamId() != teamId) continue;
        if (!p->IsThereFreeRope()) continue;
        const float d = glm::distance(p->GetTransform().Position(), position);
        // Ties go to the later socket.
        if (d <= best) {
            best = d;
            closestRopeAttach = p;
        }
    }
    return closestRopeAttach != nullptr;
}

bool RopeInteractionHandler::TryGetClosestSetRope(engine::NavMeshAgent& navMeshAgent, TeamId teamId,
                                                  const Vector3& position, SetRopeTrigger*& closestSetRope) {
    closestSetRope = nullptr;
    if (!TryFindRopeHolder()) return false;
    float best = std::numeric_limits<float>::max();
    for (const Ref<SetRopeTrigger>& ref : _ropeInteractionHolder->SetRopes()) {
        SetRopeTrigger* s = ref.Get();
        if (!s) continue;
        const Vector3 at = s->GetTransform().Position();
        // Before the team test, for every socket: each query spends one draw per socket.
        if (!CanReach(navMeshAgent, at)) continue;
        if (!s->Building() || s->Building()->TeamId() == teamId) continue;
        if (!s->IsFree()) continue;
        // The path length only filters; ranking is by straight line. A socket 10 units away with a
        // path of 25 beats one 12 away with a path of 12.
        const float d = glm::distance(at, position);
        if (d <= best) {
            best = d;
            closestSetRope = s;
        }
    }
    return closestSetRope != nullptr;
}

bool RopeInteractionHandler::CanReach(engine::NavMeshAgent& navMeshAgent, const Vector3& targetPosition) {
    // Whether the path reaches the target is not asked: a partial path counts by its length.
    float length = navMeshAgent.CalculatePath(targetPosition).Length();
    // A waived length of 0 always passes the limit. For a path of 45, a draw of 49 makes the
    // socket reachable, while a draw of 50 leaves 45 and rejects it. A path of exactly 30 is
    // rejected too.
    if (IsBotGonaFail()) length = 0.0f;
    return length < kReachDistance;
}

bool RopeInteractionHandler::IsBotGonaFail() {
    // The range excludes 101, and 0 to 49 count as true, so the chance is 50/101, just under one
    // half.
    return Random::Range(0, 101) < 50;
}

}  // namespace tf
