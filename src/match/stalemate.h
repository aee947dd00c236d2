#pragma once
#include <span>

#include "platform/game_api.h"

namespace tf {

class Building;

// Whether anything left in the level can still change who holds a building. Holders change only by a
// rope feeding a building of another team, so the match is stuck when no rope can reach one any more:
//   - no rope is carried (by a bot: while a free socket of a building its side does not hold is live
//     anywhere), or on its way from a pick-up socket into a hand;
//   - no rope lies where the player can take it (a rope aid's cable with a team);
//   - no plugged rope drains a building faster than its holder's own ropes feed it, or while it stands
//     within a step of each drain from 0, and none of the player's team is plugged in anywhere (the
//     player may pull it out and carry it on);
//   - no building can hand out a rope: none has a free slot while a figure of its team (the player or
//     a bot) stands empty-handed.
// Energy balls move no points, and production only raises a holder's own points, so neither counts.
// A rope on its way out (torn, or in its disappearing sequence) counts for nothing. Conservative: a
// figure that could never walk to its building still counts, so a stuck match may go unnoticed, but a
// match that can go on is never called stuck. Costs a few searches of what exists (carriers, pick-up
// sockets, rope aids) and a walk over the buildings' rope lists.
bool HoldersCanChange(std::span<const Ref<Building>> buildings);

// The points a building will stand at once a stuck match has settled: production goes on raising a calm
// building (no rope out, no enemy rope listed, enough points) to the maximum; nothing else moves points.
int SettledPoints(const Building& building);

}  // namespace tf
