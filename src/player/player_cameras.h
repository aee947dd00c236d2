#pragma once
#include "platform/game_api.h"
#include "platform/render/camera.h"

namespace tf {

// Brings the end-of-match camera into view.
class PlayerCameraHandler : public Component {
public:
    void ActivateFinishCamera();

    static void Describe(io::TypeBuilder<PlayerCameraHandler>& t);

private:
    Ref<engine::VirtualCamera> _endCamera;
};

// Switches between the top view and the player view. The player camera's priority is expected between
// the top view's two values (-1 and 10), so the top view gives way to it and takes over again.
class CameraSwitcher : public Component {
public:
    // The top view gives way over a 2 s blend; meant for a control or animation in the scene.
    void Change();
    // The top view takes over again over a 3 s blend.
    void ChangeBack();

    static void Describe(io::TypeBuilder<CameraSwitcher>& t);

private:
    Ref<engine::VirtualCamera> _playerCamera;  // kept for the scene; no operation reads it
    Ref<engine::VirtualCamera> _topViewCamera;
    Ref<engine::CameraBrain> _brain;
};

// Turns its object about its own vertical axis at `_speed` degrees per second of game time.
class CameraRotator : public Component {
public:
    static void Describe(io::TypeBuilder<CameraRotator>& t);

protected:
    void Update() override;

private:
    Ref<engine::VirtualCamera> _camera;  // kept for the scene; no operation reads it
    float _speed = 0.0f;                 // degrees per second
};

}  // namespace tf
