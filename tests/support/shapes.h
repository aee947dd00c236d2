#pragma once
#include "platform/core/math.h"
#include "platform/physics/shape.h"

namespace tf::test {

// A box shape as a navigation build or a physics query takes it: centre, full size, rotation.
inline engine::ColliderShape BoxShape(engine::Vector3 center, engine::Vector3 size,
                                      engine::Quaternion rotation = engine::IdentityRotation()) {
    engine::ColliderShape s;
    s.kind = engine::ColliderShape::Kind::Box;
    s.center = center;
    s.halfExtents = size * 0.5f;
    s.rotation = rotation;
    return s;
}

}  // namespace tf::test
