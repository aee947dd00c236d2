/*
 * Turns a camera and a drawable's size into the matrices that map world points to pixels. MakeView
 * fills a View once; the two queries only read it, so a moved camera or a resized drawable needs a
 * new View.
 */
#include "app/desktop/view.h"

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/engine.h"
#include "platform/render/camera.h"

namespace tf::desktop {
using engine::Matrix4;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

View MakeView(const engine::Camera* camera, int width, int height) {
    View v;
    // At least 1 pixel each way, so the aspect ratio never divides by zero.
    v.width = width > 0 ? width : 1;
    v.height = height > 0 ? height : 1;
    if (!camera) return v;
    const engine::Transform& t = camera->GetTransform();
    v.cameraPosition = t.Position();
    v.fieldOfView = camera->VerticalFieldOfView(static_cast<float>(v.width) / static_cast<float>(v.height));
    // The camera's pose without its scale, inverted: world to camera space (+z ahead, left-handed).
    const Matrix4 pose = glm::translate(Matrix4(1.0f), v.cameraPosition) * glm::mat4_cast(t.Rotation());
    v.view = glm::inverse(pose);
    v.projection = glm::perspectiveLH_NO(glm::radians(v.fieldOfView),
                                         static_cast<float>(v.width) / static_cast<float>(v.height), kNearPlane,
                                         kFarPlane);
    v.viewProjection = v.projection * v.view;
    v.hasCamera = true;
    return v;
}

std::optional<Vector2> View::WorldToScreen(const Vector3& world) const {
    if (!hasCamera) return std::nullopt;
    const Vector4 clip = viewProjection * Vector4(world, 1.0f);
    // Under this projection clip.w is the depth ahead of the camera: the test drops points behind
    // it and keeps the divide below away from zero.
    if (clip.w <= kNearPlane * 0.5f) return std::nullopt;
    const Vector3 ndc = Vector3(clip) / clip.w;
    // NDC y points up and pixel y down, hence the minus: at 800 × 600, ndc (0, 0.5) gives (400,
    // 150).
    return Vector2{(ndc.x * 0.5f + 0.5f) * static_cast<float>(width), (0.5f - ndc.y * 0.5f) * static_cast<float>(height)};
}

float View::PixelsPerUnit(const Vector3& world) const {
    if (!hasCamera) return 0.0f;
    const Vector4 eye = view * Vector4(world, 1.0f);
    if (eye.z <= kNearPlane) return 0.0f;
    const float halfHeight = eye.z * std::tan(glm::radians(fieldOfView) * 0.5f);
    return static_cast<float>(height) * 0.5f / halfHeight;
}

}  // namespace tf::desktop
