#pragma once
#include "platform/core/math.h"

namespace tf::engine {

// A collider's shape in world space, as the physics world mirrors it and as other solvers (the rope
// solver, the navigation-mesh builder) read it. Scale of the transform is already applied.
struct ColliderShape {
    enum class Kind { Sphere, Box, Capsule };
    Kind kind = Kind::Sphere;
    Vector3 center{0.0f};                 // world
    Quaternion rotation = IdentityRotation();  // world
    Vector3 halfExtents{0.5f};            // Box
    float radius = 0.5f;                  // Sphere, Capsule
    float halfHeight = 0.5f;              // Capsule: half the distance between the two sphere centres
    // Capsule axis in world space is rotation * (0, 1, 0).
};

}  // namespace tf::engine
