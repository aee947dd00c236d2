#include "hazards/movers.h"

#include <algorithm>
#include <cmath>

#include "platform/render/camera.h"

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
    return static_cast<float>(std::sin(Engine::Require().Now() * static_cast<double>(speed))) * distacne;
}

void Shifting::Update() {
    yPos = CalculatePosition(_ySpeed, _yDistance);
    xPos = CalculatePosition(_xSpeed, _xDistance);
    zPos = CalculatePosition(_zSpeed, _zDistance);
    Transform& t = GetTransform();
    t.SetLocalPosition(Vector3(xPos, yPos, zPos));
    if (_rotationSpeed != 0.0f) t.Rotate(Vector3(0.0f, 0.0f, _rotationSpeed * Time::DeltaTime()));
}

namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;

float Wrap360(float deg) {
    float r = std::fmod(deg, 360.0f);
    if (r < 0.0f) r += 360.0f;
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

// engine::Euler of engine::EulerAngles(r) with the roll set to 0, bit for bit the same steps, less the
// roll's own angle and turn, which are thrown away. Every locked label pays this each frame the camera moves.
Quaternion WithoutRoll(const Quaternion& r) {
    const glm::mat3 m = glm::mat3_cast(glm::normalize(r));
    const float sa = std::clamp(-m[2][1], -1.0f, 1.0f);
    const float pitch = std::asin(sa);
    const float yaw = std::abs(sa) < 0.99999f ? std::atan2(m[2][0], m[2][2]) : std::atan2(-m[0][2], m[0][0]);
    const Quaternion qx = glm::angleAxis(Wrap360(pitch * kRadToDeg) * kDegToRad, engine::Vec3::Right);
    const Quaternion qy = glm::angleAxis(Wrap360(yaw * kRadToDeg) * kDegToRad, engine::Vec3::Up);
    const Quaternion qz = glm::angleAxis(0.0f * kDegToRad, engine::Vec3::Forward);
    return qy * qx * qz;
}
}  // namespace

void RotationLocker::Update() {
    const engine::Camera* camera = engine::Camera::Main();
    if (!camera) return;
    Transform& t = GetTransform();
    const Vector3 cameraAt = camera->GetTransform().Position();
    const Vector3 at = t.Position();
    // Bit for bit: a sign of zero that differs would turn the object another way in the last bit.
    if (engine::SameBits(cameraAt, _cameraAt) && engine::SameBits(at, _at) && engine::SameBits(t.Rotation(), _turned))
        return;
    t.SetRotation(WithoutRoll(engine::LookRotation(cameraAt - at)));
    _cameraAt = cameraAt;
    _at = at;  // its own turn does not move it
    _turned = t.Rotation();
}

}  // namespace tf
