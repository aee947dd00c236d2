/*
 * Decides which camera is the main one and where it stands. Cameras and virtual cameras enter
 * their engine's sets when enabled and leave them when disabled. In LateUpdate a CameraBrain asks
 * the virtual set for its winner, then copies or blends that pose onto its own transform, which a
 * Camera on the same object looks out from.
 */
#include "platform/render/camera.h"

#include <algorithm>

#include <glm/trigonometric.hpp>

#include "platform/core/engine.h"
#include "platform/core/trig.h"
#include "platform/io/registry.h"

namespace tf::engine {

Camera* Camera::Main() { return Engine::Require().Get<CameraSet>().Main(); }

void Camera::OnEnable() { Engine::Require().Get<CameraSet>().Add(this); }
// Either lookup may give null, and then there is no list to leave.
void Camera::OnDisable() {
    if (Engine* e = Engine::Current())
        if (auto* set = e->TryGet<CameraSet>()) set->Remove(this);
}

void CameraSet::Add(Camera* c) {
    // Clearing c's earlier entry makes a repeated Add harmless; clearing empty refs matters
    // because the search below dereferences entries.
    std::erase_if(_live, [c](const Ref<Camera>& x) { return !x || x == c; });
    // Sorting by creation index puts a re-enabled camera back in its old place, so toggling one
    // doesn't change which Main() finds first.
    auto at = std::upper_bound(_live.begin(), _live.end(), c->CreationIndex(),
                               [](std::uint64_t index, const Ref<Camera>& x) { return index < x->CreationIndex(); });
    _live.insert(at, Ref<Camera>(c));
}

void CameraSet::Remove(Camera* c) {
    std::erase_if(_live, [c](const Ref<Camera>& x) { return !x || x == c; });
}

Camera* CameraSet::Main() const {
    for (const Ref<Camera>& ref : _live)
        if (Camera* c = ref.Get(); c && c->IsMain() && c->IsLive()) return c;
    return nullptr;
}

Vector3 Camera::Forward() const { return GetTransform().Forward(); }
Vector3 Camera::Right() const { return GetTransform().Right(); }

float Camera::VerticalFieldOfView(float aspect) const {
    // Written as a negation so that a NaN aspect also falls back to the plain field.
    if (_minHorizontalFieldOfView <= 0.0f || !(aspect > 0.0f)) return _fieldOfView;
    constexpr float kMaxVertical = 120.0f;
    const float halfAcross = glm::radians(_minHorizontalFieldOfView) * 0.5f;
    // With a 60 degree minimum and aspect 0.5, tan(30) / 0.5 gives about 98 degrees vertical; at
    // aspect 2 it gives about 32, and the clamp keeps the larger _fieldOfView.
    const float needed = glm::degrees(2.0f * Atan2(Sin(halfAcross) / Cos(halfAcross), aspect));
    // The upper bound rises with _fieldOfView, which may exceed 120, since std::clamp needs low <=
    // high.
    return std::clamp(needed, _fieldOfView, std::max(_fieldOfView, kMaxVertical));
}

void Camera::Describe(io::TypeBuilder<Camera>& t) {
    t.Field("_fieldOfView", &Camera::_fieldOfView).Range(1.0, 179.0);
    t.Field("_minHorizontalFieldOfView", &Camera::_minHorizontalFieldOfView).Range(0.0, 170.0);
    t.Field("_isMain", &Camera::_isMain);
}

void VirtualCamera::Describe(io::TypeBuilder<VirtualCamera>& t) { t.Field("_priority", &VirtualCamera::_priority); }

void VirtualCamera::OnEnable() {
    auto& set = Engine::Require().Get<VirtualCameraSet>();
    _enableOrder = set.NextOrder();
    set.Add(this);
}

void VirtualCamera::OnDisable() { Engine::Require().Get<VirtualCameraSet>().Remove(this); }

void VirtualCameraSet::Add(VirtualCamera* c) {
    Remove(c);
    _cameras.push_back(c);
}

void VirtualCameraSet::Remove(VirtualCamera* c) { std::erase(_cameras, c); }

VirtualCamera* VirtualCameraSet::Live() const {
    VirtualCamera* best = nullptr;
    for (VirtualCamera* c : _cameras)
        if (!best || c->Priority() > best->Priority() ||
            (c->Priority() == best->Priority() && c->EnableOrder() > best->EnableOrder()))
            best = c;
    return best;
}

void CameraBrain::Describe(io::TypeBuilder<CameraBrain>& t) {
    t.Field("_defaultBlendTime", &CameraBrain::_defaultBlendTime).Min(0.0);
}

float CameraBrain::BlendProgress() const {
    if (!_blending || _blendDuration <= 0.0f) return 1.0f;
    return std::clamp(_blendElapsed / _blendDuration, 0.0f, 1.0f);
}

void CameraBrain::LateUpdate() {
    Transform& self = GetTransform();
    VirtualCamera* live = Engine::Require().Get<VirtualCameraSet>().Live();
    if (!live) {
        // The camera stays put, and the next virtual camera counts as the first, so it is cut to
        // without a blend.
        _active.Reset();
        _blending = false;
        return;
    }
    if (live != _active.Get()) {
        // Must be read before _active is overwritten.
        const bool first = !_active;
        _active = live;
        // A blend that is interrupted starts the next one from wherever the camera is now.
        _fromPosition = self.Position();
        _fromRotation = self.Rotation();
        _blendDuration = _defaultBlendTime;
        _blendElapsed = 0.0f;
        // The switching frame draws at progress 0, the old pose; time starts counting on the next
        // frame.
        _blending = !first && _blendDuration > 0.0f;
    } else if (_blending) {
        _blendElapsed += Time::DeltaTime();
        // A little slack: frame times summed in binary fall a hair short of the decimal duration.
        if (_blendElapsed + 1e-5f >= _blendDuration) _blending = false;
    }
    // Read anew every frame, so a blend also follows a moving target.
    const Transform& target = live->GetTransform();
    if (!_blending) {
        self.SetPositionAndRotation(target.Position(), target.Rotation());
        return;
    }
    const float t = BlendProgress();
    // Smoothstep: 0.5 s into a 2 s blend, t = 0.25 gives about 0.156.
    const float eased = t * t * (3.0f - 2.0f * t);
    self.SetPositionAndRotation(glm::mix(_fromPosition, target.Position(), eased),
                                Slerp(_fromRotation, target.Rotation(), eased));
}

}  // namespace tf::engine
