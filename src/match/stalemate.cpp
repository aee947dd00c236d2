#include "match/stalemate.h"

#include "bots/bot.h"
#include "carrying/rope_handler.h"
#include "carrying/set_rope_trigger.h"
#include "match/building.h"
#include "match/team.h"
#include "player/player.h"
#include "ropes/rope.h"
#include "ropes/rope_aids.h"
#include "ropes/rope_pick_up_trigger.h"

namespace tf {

namespace {

bool InPlay(const Rope* rope) { return rope && !rope->IsTorn() && !rope->IsDisappearing(); }

// A bot plugs its rope only into a free socket of a building its side does not hold; with none live
// anywhere it walks about with the rope for good. Anyone else (the player, a scripted carrier) counts.
bool CanPlug(const RopeHandler& hand) {
    if (!hand.GetComponent<Bot>() || !hand.Team()) return true;
    const tf::TeamId own = hand.Team()->TeamId();
    for (const SetRopeTrigger* socket : FindObjectsOfType<SetRopeTrigger>())
        if (socket->IsFree() && socket->Building() && socket->Building()->TeamId() != own) return true;
    return false;
}

// Whether the building's plugged ropes can still turn it. Every rope gives its multiplier a step, at the
// same pace below the maximum (and slower at it), so drains no larger than the holder's own feeds hold
// the points where they are, give or take a step of each drain: such a building is turned only if it
// stands within reach of 0. A rope of the player's side always counts: the player may pull it out.
bool RopesCanTurn(const Building& building) {
    const tf::TeamId holder = building.TeamId();
    int feed = 0, drain = 0;
    for (const ListedRope& rope : building.SettedRopes()) {
        if (!rope.IsConnected()) continue;
        if (rope.TeamId() == tf::TeamId::First) return true;
        (rope.TeamId() == holder ? feed : drain) += rope->Multiplier();
    }
    return drain > 0 && (drain > feed || building.TotalPoints() <= 2 * drain);
}

}  // namespace

bool HoldersCanChange(std::span<const Ref<Building>> buildings) {
    const auto carriers = FindObjectsOfType<RopeHandler>();
    for (const RopeHandler* hand : carriers)
        if (hand->HasRope() && InPlay(hand->CurrentRope()) && CanPlug(*hand)) return true;
    for (const RopePickUpTrigger* socket : FindObjectsOfType<RopePickUpTrigger>())
        if (socket->IsPickingUp() || InPlay(socket->CachedRope())) return true;
    for (const RopeAttach* aid : FindObjectsOfType<RopeAttach>())
        if (const Rope* rope = aid->HandedRope(); InPlay(rope) && !rope->IsConnected() && rope->Team()) return true;

    for (const Ref<Building>& building : buildings)
        if (building && RopesCanTurn(*building)) return true;
    // A figure of the team stands with an empty hand. Only figures take ropes: carriers on other
    // objects (a scripted opener) never walk anywhere.
    auto hasFreeFigure = [&carriers](tf::TeamId team) {
        for (const RopeHandler* hand : carriers) {
            if (hand->HasRope() || !hand->Team() || hand->Team()->TeamId() != team) continue;
            if (hand->GetComponent<Player>() || hand->GetComponent<Bot>()) return true;
        }
        return false;
    };
    for (const Ref<Building>& building : buildings) {
        if (!building || !building->CanGiveRope() || building->IsBuildingNeutral()) continue;
        if (building->PickUpedRopesCount() >= building->MaxPickUpedRopes()) continue;
        if (hasFreeFigure(building->TeamId())) return true;
    }
    return false;
}

int SettledPoints(const Building& building) {
    const bool producing = !building.IsBuildingNeutral() && building.PickUpedRopesCount() == 0 &&
                           building.MaxPickUpedRopes() > 0 &&
                           building.TotalPoints() >= Building::kProductionMinPoints && !building.HasEnemyRope();
    return producing ? building.CapturingSystem().MaxPoints() : building.TotalPoints();
}

}  // namespace tf
