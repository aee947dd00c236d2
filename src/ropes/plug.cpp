/*
 * Poses a plug for the hand or the socket and moves it with routines. Raise and Set glide it in
 * its parent's space over a fixed time, while FlyTo chases a target in world space and reports the
 * arrival through a callback. Each kind of movement has its own routine handle: a new one replaces
 * the last of its kind but does not stop the other kind.
 */
#include "ropes/plug.h"

#include <utility>

namespace tf {

namespace {
constexpr float kGlideDuration = 0.2f;    // s
constexpr float kRaisedHeight = 0.5f;     // units above the socket
constexpr float kArrivalDistance = 0.5f;  // units: close enough to hand over
constexpr float kFlightSpeed = 10.0f;     // units per second
constexpr float kHandScale = 1.5f;
constexpr float kSocketMeshHeight = 0.2f;
}  // namespace

void Plug::Describe(io::TypeBuilder<Plug>& t) {
    t.Field("_meshRenderer", &Plug::_meshRenderer);
    t.Field("_particleSystem", &Plug::_particleSystem);
}

void Plug::DESTRUCTION() {
    if (!_meshRenderer) return;
    _meshRenderer->GetTransform().SetParent(nullptr, true);
    _meshRenderer->SetEnabled(false);
}

void Plug::SetHandRotation() {
    Transform* mesh = Mesh();
    if (mesh) mesh->SetLocalEulerAngles({0.0f, 0.0f, 0.0f});
    GetTransform().SetLocalEulerAngles({0.0f, 180.0f, 0.0f});
    GetTransform().SetLocalScale(Vector3(kHandScale));
    if (mesh) mesh->SetLocalPosition({0.0f, 0.0f, 0.0f});
}

void Plug::SetSocketRotatation() {
    Transform* mesh = Mesh();
    if (mesh) mesh->SetLocalEulerAngles({0.0f, 90.0f, 0.0f});
    GetTransform().SetLocalScale(Vector3(1.0f));
    if (mesh) mesh->SetLocalPosition({0.0f, kSocketMeshHeight, 0.0f});
    if (_particleSystem) _particleSystem->Play();
}

void Plug::Raise() {
    // Two glides at once would both write the local position each frame. The new one starts from
    // where the plug is now, so an interrupted glide does not jump.
    if (_socketFlyingRoutine) StopRoutine(_socketFlyingRoutine);
    _socketFlyingRoutine = StartRoutine(Flying(Vector3{0.0f, kRaisedHeight, 0.0f}));
}

void Plug::Set() {
    if (_socketFlyingRoutine) StopRoutine(_socketFlyingRoutine);
    _socketFlyingRoutine = StartRoutine(Flying(Vector3{0.0f, 0.0f, 0.0f}));
}

void Plug::FlyTo(Transform* transform, std::function<void()> onRoutineEnd, bool isTeleport) {
    // A flight replaced here does not get to call its callback.
    if (_playerFlyingRoutine) StopRoutine(_playerFlyingRoutine);
    _playerFlyingRoutine = StartRoutine(Flying(Ref<Transform>(transform), std::move(onRoutineEnd), isTeleport));
}

Routine Plug::Flying(Vector3 endPosition) {
    const Vector3 start = GetTransform().LocalPosition();
    float elapsed = 0.0f;
    // Ends short of the target by the last frame's share of the way, as the glide always has.
    while (elapsed < kGlideDuration) {
        // At 0.1 s t is 0.5, so a raise from height 0 stands at 0.25.
        const float t = engine::Clamp01(elapsed / kGlideDuration);
        GetTransform().SetLocalPosition(start + (endPosition - start) * t);
        elapsed += Time::DeltaTime();
        co_await NextFrame{};
    }
}

Routine Plug::Flying(Ref<Transform> endPoint, std::function<void()> onRoutineEnd, bool isTeleport) {
    while (true) {
        // A target that is gone can receive nothing: the flight just ends.
        if (!endPoint) co_return;
        const Vector3 target = endPoint->Position();
        // The target's position is read anew each frame, so it may move. A disabled plug leaves
        // the loop the same way as one that arrived, callback included.
        if (glm::distance(GetTransform().Position(), target) <= kArrivalDistance || !IsEnabled()) break;
        if (isTeleport)
            GetTransform().SetPosition(target);
        else
            GetTransform().SetPosition(engine::MoveTowards(GetTransform().Position(), target, kFlightSpeed * Time::DeltaTime()));
        if (Transform* mesh = Mesh()) {
            // LookAt sets the rotation afresh each frame, so the tilt after it does not add up.
            mesh->LookAt(target, engine::Vec3::Up);
            mesh->Rotate({-90.0f, 0.0f, 0.0f});
        }
        co_await NextFrame{};
    }
    // Undoes the flight's tilt before the callback, so that a pose set there is not overwritten.
    if (Transform* mesh = Mesh()) mesh->SetRotation(engine::IdentityRotation());
    if (onRoutineEnd) onRoutineEnd();
}

}  // namespace tf
