#include "hazards/movers.h"

#include <cmath>

#include "platform/render/camera.h"
#include "platform/core/trig.h"

namespace tf {

void Shifting::Describe(io::TypeBuilder<Shifting>& t) {
    t.Field("_yDistance", &Shifting::_yDistance);
    t.Field("_ySpeed", &Shifting::_ySpeed);
    t.Field("_xDistance", &Shifting::_xDistance);
    t.Field("_xSpeed", &Shifting::_xSpeed);
    t.Field("_zDistance", &Shifting::_zDistance);
    t.Field("_zSpeed", &Shifting::_zSpeed);
    t.Field("_rotationSpeed", &Shifting::_rotationSpeed);
}

float Shifting::CalculatePosition(float speed, float distacne) {
    // In double: engine time grows all level long and a float product would lose the wave's phase.
    return static_cast<float>(engine::Sin(Engine::Require().Now() * static_cast<double>(speed))) * distacne;
}

void Shifting::Update() {
    yPos = CalculatePosition(_ySpeed, _yDistance);
    xPos = CalculatePosition(_xSpeed, _xDistance);
    zPos = CalculatePosition(_zSpeed, _zDistance);
    Transform& t = GetTransform();
    t.SetLocalPosition(Vector3(xPos, yPos, zPos));
    if (_rotationSpeed != 0.0f) t.Rotate(Vector3(0.0f, 0.0f, _rotationSpeed * Time::DeltaTime()));
}

void RotationLocker::Update() {
    const engine::Camera* camera = engine::Camera::Main();
    if (!camera) return;
    Transform& t = GetTransform();
    const Vector3 cameraAt = camera->GetTransform().Position();
    const Vector3 at = t.Position();
    // Bit for bit: a sign of zero that differs would turn the object another way in the last bit.
    if (engine::SameBits(cameraAt, _cameraAt) && engine::SameBits(at, _at) && engine::SameBits(t.Rotation(), _turned))
        return;
    // Every locked label turns each frame the camera moves: the roll it drops is not worked out.
    t.SetRotation(engine::WithoutRoll(engine::LookRotation(cameraAt - at)));
    _cameraAt = cameraAt;
    _at = at;  // its own turn does not move it
    _turned = t.Rotation();
}

}  // namespace tf
