#include "match/stalemate.h"

#include "bots/bot.h"
#include "carrying/rope_handler.h"
#include "match/building.h"
#include "match/team.h"
#include "player/player.h"
#include "ropes/rope.h"
#include "ropes/rope_aids.h"
#include "ropes/rope_pick_up_trigger.h"

namespace tf {

namespace {

bool InPlay(const Rope* rope) { return rope && !rope->IsTorn() && !rope->IsDisappearing(); }

}  // namespace

bool HoldersCanChange(std::span<const Ref<Building>> buildings) {
    const auto carriers = FindObjectsOfType<RopeHandler>();
    for (const RopeHandler* hand : carriers)
        if (hand->HasRope() && InPlay(hand->CurrentRope())) return true;
    for (const RopePickUpTrigger* socket : FindObjectsOfType<RopePickUpTrigger>())
        if (socket->IsPickingUp() || InPlay(socket->CachedRope())) return true;
    for (const RopeAttach* aid : FindObjectsOfType<RopeAttach>())
        if (const Rope* rope = aid->HandedRope(); InPlay(rope) && !rope->IsConnected() && rope->Team()) return true;

    for (const Ref<Building>& building : buildings) {
        if (!building) continue;
        const tf::TeamId holder = building->TeamId();
        for (const ListedRope& rope : building->SettedRopes())
            if (rope.IsConnected() && (rope.TeamId() != holder || rope.TeamId() == tf::TeamId::First)) return true;
    }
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
