/*
 * Steers the view by changing virtual camera priorities and blend times, and turns a rotating
 * object a little each frame. Unassigned cameras are skipped.
 */
#include "player/player_cameras.h"

namespace tf {

void PlayerCameraHandler::Describe(io::TypeBuilder<PlayerCameraHandler>& t) {
    t.Field("_endCamera", &PlayerCameraHandler::_endCamera);
}

void PlayerCameraHandler::ActivateFinishCamera() {
    if (_endCamera) _endCamera->SetPriority(10);
}

void CameraSwitcher::Describe(io::TypeBuilder<CameraSwitcher>& t) {
    t.Field("_playerCamera", &CameraSwitcher::_playerCamera);
    t.Field("_topViewCamera", &CameraSwitcher::_topViewCamera);
    t.Field("_brain", &CameraSwitcher::_brain);
}

void CameraSwitcher::Change() {
    // The blend time is set before the priority, so that it is in place when the switch begins.
    if (_brain) _brain->SetDefaultBlendTime(2.0f);
    if (_topViewCamera) _topViewCamera->SetPriority(-1);
}

void CameraSwitcher::ChangeBack() {
    if (_brain) _brain->SetDefaultBlendTime(3.0f);
    if (_topViewCamera) _topViewCamera->SetPriority(10);
}

void CameraRotator::Describe(io::TypeBuilder<CameraRotator>& t) {
    t.Field("_camera", &CameraRotator::_camera);
    t.Field("_speed", &CameraRotator::_speed);
}

void CameraRotator::Update() {
    // Scaled by frame time: 90 degrees per second over a 0.02 s frame turns 1.8 degrees.
    GetTransform().Rotate({0.0f, _speed * Time::DeltaTime(), 0.0f});
}

}  // namespace tf
