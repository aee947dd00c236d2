#pragma once
#include "platform/game_api.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/joystick.h"

namespace tf {

class Player;
class PlayerAnimator;

// Runs the figure from the joystick, as seen from the main camera, in every physics step while the
// pointer is held; turns it towards the run and picks the running or idle animation. How far the stick
// is pushed only chooses the direction: the figure always runs at `_speed`.
class PlayerMover : public Component {
public:
    // The pointer button whose holding means the player is steering.
    static constexpr int LeftMouseButton = 0;
    // Below this length the direction counts as rest.
    static constexpr float kMinDirectionLength = 0.00001f;

    // Moves the body `speed` units per second along `direction` (its length does not matter) for
    // the current step.
    void Move(Vector3 direction, float speed);
    void Disable() { SetEnabled(false); }
    void Enable() { SetEnabled(true); }
    // For good, at the end of a match: no later Enable (a kick's end, a jump-down's end) moves the
    // figure or replaces its dance or shock with running.
    void Stop() {
        _stopped = true;
        SetEnabled(false);
    }
    bool IsStopped() const { return _stopped; }

    // The horizontal run direction for camera vectors `forward`, `right` and joystick axes `vertical`,
    // `horizontal`: their sum, normalised, with the height dropped afterwards (so it is shorter than 1
    // when the camera looks down at an angle); zero when the sum is shorter than kMinDirectionLength.
    static Vector3 CameraRelativeDirection(Vector3 forward, Vector3 right, float vertical, float horizontal);

    float Speed() const { return _speed; }
    float Threshold() const { return _threshold; }

    static void Describe(io::TypeBuilder<PlayerMover>& t);

protected:
    // At creation: the body, the animator and the player are siblings on the figure.
    void Awake() override;
    void FixedUpdate() override;

private:
    void Rotate(Vector3 direction);

    Ref<engine::FloatingJoystick> _joystick;
    float _speed = 5.0f;  // units per second
    Ref<engine::Rigidbody> _rigidBody;
    Ref<PlayerAnimator> _animator;
    Ref<Player> _player;
    const float _threshold = 0.01f;
    bool _stopped = false;
};

}  // namespace tf
