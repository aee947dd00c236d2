#pragma once
#include "platform/game_api.h"

namespace tf {

class RopeHandler;
class PlayerMover;
class PlayerAnimator;
class PlayerEffectsHandler;
class PlayerCameraHandler;
class PlayerRopeDestroyer;

// The human player's figure: one place to reach its parts, the recovery from a fall out of the level,
// and the kick that goes with tearing a rope.
class Player : public Component {
public:
    // Below this height the figure has left the level (strictly below: exactly -10 stays).
    static constexpr float kFallOutHeight = -10.0f;

    tf::RopeHandler* RopeHandler() const { return _ropeHandler.Get(); }
    PlayerMover* Mover() const { return _mover.Get(); }
    PlayerAnimator* Animator() const { return _animator.Get(); }
    PlayerEffectsHandler* EffectsHandler() const { return _effectsHandler.Get(); }
    PlayerCameraHandler* CameraHandler() const { return _cameraHandler.Get(); }
    Vector3 InitialPos() const { return _initialPos; }

    // Starts the kick; the carrier raises this when it begins to break an enemy rope.
    void TearRope();

    static void Describe(io::TypeBuilder<Player>& t);

protected:
    // At creation: the level is remembered for the splash screen, and the start position for recovery.
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    friend class PlayerRopeDestroyer;  // the tearing station plays the kick directly

    // Holds the figure still for 1 s; the tear lands halfway. Kicks may overlap: the first to end frees it.
    Routine TearingRope();
    void SetMoverEnabled(bool enabled) const;

    Ref<tf::RopeHandler> _ropeHandler;
    Ref<PlayerMover> _mover;
    Ref<PlayerAnimator> _animator;
    Ref<PlayerEffectsHandler> _effectsHandler;
    Ref<PlayerCameraHandler> _cameraHandler;
    Vector3 _initialPos{0.0f};
    // The carrier subscribed to, so that the same one is left even if it is gone by then.
    Connection _enemyRopeBreaked;  // TearRope on the carrier's EnemyRopeBreaked while enabled
};

}  // namespace tf
