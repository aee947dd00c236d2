/*
 * Makes the match components known to the type registry, tying each class to the string name that
 * scene files use.
 */
#include "match/types.h"

#include "match/building.h"
#include "match/team.h"
#include "match/teams.h"
#include "match/winner_decider.h"

namespace tf {

void RegisterMatchTypes() {
    auto& r = io::Registry::Instance();
    r.Register<Team>("Team");
    r.Register<Building>("Building");
    r.Register<WinnerDecider>("WinnerDecider");
    r.Register<Teams>("Teams");
    r.Register<BuildingCapture>("BuildingCapture");
}

}  // namespace tf
