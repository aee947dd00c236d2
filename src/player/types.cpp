/*
 * Enters the figure's components into the shared type registry, each under the name that scene
 * files use for it.
 */
#include "player/types.h"

#include "player/player.h"
#include "player/player_animator.h"
#include "player/player_cameras.h"
#include "player/player_effects_handler.h"
#include "player/player_follower.h"
#include "player/player_mover.h"

namespace tf {

void RegisterPlayerTypes() {
  auto &r = io::Registry::Instance();
  r.Register<Player>("Player");
  r.Register<PlayerMover>("PlayerMover");
  r.Register<PlayerFollower>("PlayerFollower");
  // Declares no fields of its own for scene files; it finds its animator in Awake.
  r.Register<PlayerAnimator>("PlayerAnimator");
  r.Register<PlayerEffectsHandler>("PlayerEffectsHandler");
  r.Register<PlayerCameraHandler>("PlayerCameraHandler");
  r.Register<CameraSwitcher>("CameraSwitcher");
  r.Register<CameraRotator>("CameraRotator");
}

} // namespace tf
