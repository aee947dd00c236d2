#pragma once
#include "platform/game_api.h"

namespace tf {

// Marks a saw blade: a rope whose particles touch a collider on this object is cut. The object needs a
// solid collider so that the rope solver reports the contacts.
class Saw : public Component {};

}  // namespace tf
