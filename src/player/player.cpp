/*
 * Connects the figure's parts to two events: a fall below the level and the tearing of an enemy
 * rope. The fall is checked every frame; the tear arrives through a signal held only while the
 * component is enabled, and runs as a timed routine. Both switch the mover, and each part is
 * optional.
 */
#include "player/player.h"

#include "carrying/rope_handler.h"
#include "feedback/sound_handler.h"
#include "platform/services/prefs.h"
#include "player/player_animator.h"
#include "player/player_cameras.h"
#include "player/player_effects_handler.h"
#include "player/player_mover.h"

namespace tf {

void Player::Describe(io::TypeBuilder<Player> &t) {
  t.Field("_ropeHandler", &Player::_ropeHandler);
  t.Field("_mover", &Player::_mover);
  t.Field("_animator", &Player::_animator);
  t.Field("_effectsHandler", &Player::_effectsHandler);
  t.Field("_cameraHandler", &Player::_cameraHandler);
}

void Player::Awake() {
  // The splash screen resumes the last level entered.
  engine::Prefs::SetString("splash", SceneManager::ActiveScene().Name());
  // Recovery returns to this point, so the figure must already stand at its start when Awake runs.
  _initialPos = GetTransform().Position();
}

void Player::OnEnable() {
  if (_ropeHandler)
    _enemyRopeBreaked =
        _ropeHandler->EnemyRopeBreaked.Connect<&Player::TearRope>(this);
}

void Player::OnDisable() { _enemyRopeBreaked.Disconnect(); }

void Player::Update() {
  Transform &t = GetTransform();
  if (!(t.Position().y < kFallOutHeight))
    return;
  // Only the place is restored: the rope in hand, the animation and the body's
  // velocity stay.
  t.SetPosition(_initialPos);
  // A fall during a kick gives control back at once, without waiting for the routine.
  SetMoverEnabled(true);
  if (_effectsHandler)
    _effectsHandler->StartTrail();
}

void Player::TearRope() { StartRoutine(TearingRope()); }

Routine Player::TearingRope() {
  // While disabled, the mover also stops requesting run or idle, which would replace the kick.
  SetMoverEnabled(false);
  if (_animator)
    _animator->StartKick();
  co_await WaitForSeconds{0.5f};
  if (SoundHandler *sound = SoundHandler::Instance())
    sound->PlayBreakSound();
  if (_effectsHandler)
    _effectsHandler->EnableTearEffect();
  co_await WaitForSeconds{0.5f};
  SetMoverEnabled(true);
}

void Player::SetMoverEnabled(bool enabled) const {
  if (_mover)
    _mover->SetEnabled(enabled);
}

} // namespace tf
