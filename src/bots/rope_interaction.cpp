#include "bots/rope_interaction.h"

#include <limits>

#include "carrying/set_rope_trigger.h"
#include "match/building.h"
#include "platform/nav/nav_mesh_agent.h"
#include "platform/nav/nav_world.h"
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
    bool meshChecked = false;
    for (const Ref<SetRopeTrigger>& ref : _ropeInteractionHolder->SetRopes()) {
        SetRopeTrigger* s = ref.Get();
        if (!s) continue;
        // The mesh is brought up to date where the first socket's path brought it, whichever socket's
        // path is asked for.
        if (!meshChecked) {
            engine::NavMeshWorld::Current().Mesh();
            meshChecked = true;
        }
        const Vector3 at = s->GetTransform().Position();
        // Each socket spends its draw first, whatever the other tests say. Its path, which neither draws
        // nor changes anything, is looked for only once the socket would be taken: path searches cost
        // more the larger the level, and one for every socket made each look grow with the level squared.
        const bool waived = IsBotGonaFail();
        if (!s->Building() || s->Building()->TeamId() == teamId) continue;
        if (!s->IsFree()) continue;
        const float d = glm::distance(at, position);
        if (d > best) continue;
        if (!CanReach(navMeshAgent, at, waived)) continue;
        best = d;
        closestSetRope = s;
    }
    return closestSetRope != nullptr;
}

bool RopeInteractionHandler::CanReach(engine::NavMeshAgent& navMeshAgent, const Vector3& targetPosition,
                                      bool waived) {
    if (waived) return true;
    // Whether the path reaches the target is not asked: a partial path counts by its length.
    return navMeshAgent.CalculatePath(targetPosition).Length() < kReachDistance;
}

bool RopeInteractionHandler::IsBotGonaFail() {
    // The range excludes 101, and 0 to 49 count as true, so the chance is 50/101, just under one
    // half.
    return Random::Range(0, 101) < 50;
}

}  // namespace tf
