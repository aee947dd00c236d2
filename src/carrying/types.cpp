#include "carrying/types.h"

#include "carrying/rope_handler.h"

namespace tf {

void RegisterCarryingTypes() { io::Registry::Instance().Register<RopeHandler>("RopeHandler"); }

}  // namespace tf
