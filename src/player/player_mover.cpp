/*
 * Turns joystick axes and the camera's view into a body movement, a facing and an animation
 * request, once per physics step. The direction is computed first; if it is long enough and the
 * pointer is held, the figure moves and turns, otherwise it idles.
 */
#include "player/player_mover.h"

#include <glm/geometric.hpp>

#include "carrying/rope_handler.h"
#include "platform/render/camera.h"
#include "platform/ui/input.h"
#include "player/player.h"
#include "player/player_animator.h"

namespace tf {

namespace {
// Short vectors become zero instead of being divided by a length near zero.
Vector3 Normalised(Vector3 v) {
  const float length = glm::length(v);
  return length > PlayerMover::kMinDirectionLength ? v / length : Vector3{0.0f};
}
} // namespace

void PlayerMover::Describe(io::TypeBuilder<PlayerMover> &t) {
  t.Field("_joystick", &PlayerMover::_joystick);
  t.Field("_speed", &PlayerMover::_speed).Min(0.0);
}

void PlayerMover::Awake() {
  _rigidBody = GetComponent<engine::Rigidbody>();
  _animator = GetComponent<PlayerAnimator>();
  _player = GetComponent<Player>();
}

Vector3 PlayerMover::CameraRelativeDirection(Vector3 forward, Vector3 right,
                                             float vertical, float horizontal) {
  // With the camera's forward at (0, -0.6, 0.8) and the stick fully up, the result is (0, 0, 0.8).
  const Vector3 d = Normalised(forward * vertical + right * horizontal);
  return {d.x, 0.0f, d.z};
}

void PlayerMover::FixedUpdate() {
  if (_stopped) return;
  // Without a main camera both vectors stay zero, so the direction is zero and the figure idles.
  Vector3 forward{0.0f}, right{0.0f};
  if (const engine::Camera *camera = engine::Camera::Main()) {
    forward = camera->Forward();
    right = camera->Right();
  }
  const Vector2 axes = _joystick ? _joystick->Direction() : Vector2{0.0f};
  const Vector3 direction =
      CameraRelativeDirection(forward, right, axes.y, axes.x);

  if (engine::Input::GetMouseButton(LeftMouseButton) &&
      glm::length(direction) > _threshold) {
    Move(direction, _speed);
    Rotate(direction);
    if (!_animator)
      return;
    const tf::RopeHandler *hand = _player ? _player->RopeHandler() : nullptr;
    if (hand && hand->HasRope())
      _animator->StartRunWithRope();
    else
      _animator->StartRunning();
  } else if (_animator) {
    _animator->StartIdling();
  }
}

void PlayerMover::Move(Vector3 direction, float speed) {
  if (!_rigidBody)
    return;
  // Normalising again restores the length lost with the height, so 0.8 still gives full speed: 5
  // units per second over 0.02 s is 0.1 units.
  const Vector3 step = Normalised(direction) * speed * Time::DeltaTime();
  _rigidBody->MovePosition(GetTransform().Position() + step);
}

void PlayerMover::Rotate(Vector3 direction) {
  // Needs a direction that is not zero, which the threshold test in FixedUpdate ensures.
  const Quaternion q = engine::LookRotation(direction, engine::Vec3::Up);
  // A turn about the vertical only (glm takes w first).
  GetTransform().SetRotation(Quaternion(q.w, 0.0f, q.y, 0.0f));
}

} // namespace tf
