#pragma once
#include <optional>

#include "platform/core/math.h"

namespace tf::engine {
class Camera;
}

namespace tf::desktop {

// Where the main camera looks from, for a drawable of `width` × `height` pixels.
struct View {
    engine::Matrix4 view{1.0f};
    engine::Matrix4 projection{1.0f};
    engine::Matrix4 viewProjection{1.0f};
    engine::Vector3 cameraPosition{0.0f};
    float fieldOfView = 60.0f;  // vertical, degrees
    int width = 1, height = 1;
    bool hasCamera = false;

    // Pixel coordinates, origin at the top left; none behind the camera.
    std::optional<engine::Vector2> WorldToScreen(const engine::Vector3& world) const;
    // How many pixels one unit of length spans, seen at `world` (0 behind the camera).
    float PixelsPerUnit(const engine::Vector3& world) const;
};

inline constexpr float kNearPlane = 0.1f;
inline constexpr float kFarPlane = 500.0f;

// The view from the camera's object (placed by the camera brain, blends included); no camera: hasCamera false.
View MakeView(const engine::Camera* camera, int width, int height);

}  // namespace tf::desktop
