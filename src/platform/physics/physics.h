#pragma once
#include <vector>

#include "platform/core/math.h"

namespace tf::engine {

class Collider;

// Whether a query also reports trigger volumes.
enum class QueryTriggers { Collide, Ignore };

struct RaycastHit {
    Collider* collider = nullptr;
    Vector3 point{0.0f};
    Vector3 normal{0.0f};
    float distance = 0.0f;
};

// Queries of the current engine's physics world. They see every live collider at its current pose,
// including moves made since the last physics step.
struct Physics {
    // Colliders whose volume touches or lies within the sphere, by ascending collider index.
    static std::vector<Collider*> OverlapSphere(const Vector3& center, float radius,
                                                QueryTriggers triggers = QueryTriggers::Collide);
    // The nearest collider along the ray within maxDistance; false (and `hit` untouched) if none.
    static bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit,
                        QueryTriggers triggers = QueryTriggers::Collide);
    static Vector3 Gravity();
    static void SetGravity(const Vector3& g);
};

}  // namespace tf::engine
