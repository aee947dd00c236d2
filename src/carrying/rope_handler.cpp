#include "carrying/rope_handler.h"

#include "match/team.h"

namespace tf {

void RopeHandler::Describe(io::TypeBuilder<RopeHandler>& t) { t.Field("_team", &RopeHandler::_team); }

}  // namespace tf
