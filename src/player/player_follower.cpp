/*
 * Sets its object to the player's position plus a fixed offset: (2, 0, 5) gives (2, 6, -3).
 */
#include "player/player_follower.h"

#include "player/player.h"

namespace tf {

void PlayerFollower::Describe(io::TypeBuilder<PlayerFollower> &t) {
  t.Field("_player", &PlayerFollower::_player);
}

void PlayerFollower::Update() {
  if (_player)
    GetTransform().SetPosition(_player->GetTransform().Position() + kOffset);
}

} // namespace tf
