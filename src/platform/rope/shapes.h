#pragma once
// The solver's view of a collider's shape, shared by its files: the signed distance, with the bounds'
// slack and the equality that the candidate search, the contacts and sleep rely on.
#include <algorithm>
#include <cmath>

#include "platform/core/math.h"
#include "platform/physics/shape.h"
#include "platform/rope/lanes.h"

namespace tf::engine::rope {

inline bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline bool SameShape(const auto& a, const auto& b) {
    return a.kind == b.kind && a.collider == b.collider && a.center == b.center && a.axis == b.axis && a.ax == b.ax &&
           a.ay == b.ay && a.az == b.az && a.half == b.half && a.radius == b.radius && a.halfHeight == b.halfHeight;
}

// How much farther than its reach a particle may lie from a shape's bounds and still be found nearer than
// the reach by ShapeDistance, whose rounding errors grow with the coordinates' size: a generous bound, so
// that culling by bounds never drops a particle that the distance would keep.
inline float CullSlack(const auto& shape, const Vector3& lo, const Vector3& hi) {
    const Vector3 m = glm::max(glm::max(glm::abs(shape.lo), glm::abs(shape.hi)), glm::max(glm::abs(lo), glm::abs(hi)));
    return 1e-3f + 1e-4f * std::max({m.x, m.y, m.z});
}

// Signed distance of p from the shape's surface, with the outward normal and the surface point.
inline float ShapeDistance(const auto& s, const Vector3& p, Vector3& normal, Vector3& point) {
    using Kind = ColliderShape::Kind;
    if (s.kind == Kind::Box) {
        const Vector3 rel = p - s.center;
        const Vector3 local{glm::dot(rel, s.ax), glm::dot(rel, s.ay), glm::dot(rel, s.az)};
        const Vector3 clamped = glm::clamp(local, -s.half, s.half);
        const Vector3 diff = local - clamped;
        const float out = glm::dot(diff, diff);
        if (out > 0.0f) {
            const float len = std::sqrt(out);
            const Vector3 nl = diff / len;
            normal = s.ax * nl.x + s.ay * nl.y + s.az * nl.z;
            point = s.center + s.ax * clamped.x + s.ay * clamped.y + s.az * clamped.z;
            return len;
        }
        // Inside: leave through the nearest face.
        const Vector3 depth = s.half - glm::abs(local);
        int axis = 0;
        if (depth.y < depth[axis]) axis = 1;
        if (depth.z < depth[axis]) axis = 2;
        const Vector3& dir = axis == 0 ? s.ax : (axis == 1 ? s.ay : s.az);
        normal = local[axis] < 0.0f ? -dir : dir;
        point = p + normal * depth[axis];
        return -depth[axis];
    }
    Vector3 c = s.center;
    if (s.kind == Kind::Capsule) {
        const float t = std::clamp(glm::dot(p - s.center, s.axis), -s.halfHeight, s.halfHeight);
        c = s.center + s.axis * t;
    }
    const Vector3 d = p - c;
    const float len = std::sqrt(glm::dot(d, d));
    normal = len > 1e-12f ? d / len : Vec3::Up;
    point = c + normal * s.radius;
    return len - s.radius;
}

#if defined(__SSE2__)
// Which of four points lie nearer than `reach` to a sphere or a capsule: ShapeDistance's value, lane for
// lane its operations (std::clamp as its two comparisons), without the normal that only a contact needs.
inline int RoundNearer(const auto& s, __m128 px, __m128 py, __m128 pz, __m128 reach) {
    __m128 cx = _mm_set1_ps(s.center.x), cy = _mm_set1_ps(s.center.y), cz = _mm_set1_ps(s.center.z);
    if (s.kind == ColliderShape::Kind::Capsule) {
        const __m128 ax = _mm_set1_ps(s.axis.x), ay = _mm_set1_ps(s.axis.y), az = _mm_set1_ps(s.axis.z);
        const __m128 along =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(px, cx), ax), _mm_mul_ps(_mm_sub_ps(py, cy), ay)),
                       _mm_mul_ps(_mm_sub_ps(pz, cz), az));
        const __m128 lo = _mm_set1_ps(-s.halfHeight), hi = _mm_set1_ps(s.halfHeight);
        const __m128 t = Select<Four, 1>({_mm_cmplt_ps(along, lo)}, {lo},
                                   Select<Four, 1>({_mm_cmplt_ps(hi, along)}, {hi}, {along})).v[0];
        cx = _mm_add_ps(cx, _mm_mul_ps(ax, t));
        cy = _mm_add_ps(cy, _mm_mul_ps(ay, t));
        cz = _mm_add_ps(cz, _mm_mul_ps(az, t));
    }
    const __m128 dx = _mm_sub_ps(px, cx), dy = _mm_sub_ps(py, cy), dz = _mm_sub_ps(pz, cz);
    const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
    return _mm_movemask_ps(_mm_cmplt_ps(_mm_sub_ps(len, _mm_set1_ps(s.radius)), reach));
}
#endif

}  // namespace tf::engine::rope
