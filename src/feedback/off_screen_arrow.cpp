/*
 * Decides each frame, from three tests, whether the pointer shows: an arrow is live, it is farther
 * from the figure than _distance, and the camera's picture misses it. LateUpdate makes the choice
 * anew and remembers nothing but the pointer's own active flag. IsOffScreen does the third test by
 * hand in camera space.
 */
#include "feedback/off_screen_arrow.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "feedback/tutorial.h"
#include "platform/core/trig.h"
#include "platform/render/camera.h"
#include "platform/ui/input.h"
#include "player/player.h"

namespace tf {

void OffScreenArrow::Describe(io::TypeBuilder<OffScreenArrow>& t) {
    t.Field("_player", &OffScreenArrow::_player);
    t.Field("_pointer", &OffScreenArrow::_pointer);
    t.Field("_distance", &OffScreenArrow::_distance).Min(0.0);
    // At most 0.9, so at least a tenth of each half still counts as on screen.
    t.Field("_screenMargin", &OffScreenArrow::_screenMargin).Range(0.0, 0.9);
}

bool OffScreenArrow::IsOffScreen(Vector3 world, float margin) {
    const engine::Camera* camera = engine::Camera::Main();
    if (!camera) return false;
    const Transform& t = camera->GetTransform();
    const Vector3 local = glm::inverse(t.Rotation()) * (world - t.Position());
    // At zero or negative depth the half sizes below would be no positive extent to compare with.
    if (local.z <= 0.0f) return true;
    // The picture's half height and half width at the point's depth; the field of view is vertical.
    const Vector2 screen = engine::Screen::Size();
    const float aspect = screen.x / screen.y;
    // the engine's own trig: the same bits everywhere
    const float half = glm::radians(camera->VerticalFieldOfView(aspect)) * 0.5f;
    const float halfHeight = local.z * engine::Sin(half) / engine::Cos(half);
    const float halfWidth = halfHeight * aspect;
    const float inner = 1.0f - margin;
    // With a 60 degree view, depth 10 and margin 0.15, halfHeight is about 5.77 and y counts as
    // missed beyond about 4.91.
    return std::abs(local.x) > halfWidth * inner || std::abs(local.y) > halfHeight * inner;
}

void OffScreenArrow::LateUpdate() {
    if (!_pointer || !_player) return;
    const Arrow* current = FindObjectOfType<Arrow>();  // the first shown, in creation order
    const Vector3 figure = _player->GetTransform().Position();
    Vector3 toward{0.0f};
    if (current) toward = current->GetTransform().Position() - figure;
    toward.y = 0.0f;
    // The strict comparison, with _distance at 0 or more, keeps a zero vector out of normalize
    // below.
    const bool point = current && glm::length(toward) > _distance &&
                       IsOffScreen(current->GetTransform().Position(), _screenMargin);
    if (point) {
        const Vector3 way = glm::normalize(toward);
        GetTransform().SetPositionAndRotation(figure + way * _distance, engine::LookRotation(way));
    }
    if (_pointer->GetObject().ActiveSelf() != point) _pointer->GetObject().SetActive(point);
}

}  // namespace tf
