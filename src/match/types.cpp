#include "match/types.h"

#include "match/building.h"
#include "match/team.h"

namespace tf {

void RegisterMatchTypes() {
    auto& r = io::Registry::Instance();
    r.Register<Team>("Team");
    r.Register<Building>("Building");
}

}  // namespace tf
