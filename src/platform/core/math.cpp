/*
 * Converts between quaternions and Euler angles, builds and compares rotations, and steps values
 * toward targets. Angles cross the public functions in degrees and are turned into radians only
 * around the trigonometric calls. EulerAngles undoes the z, x, y order that Euler composes, and
 * WithoutRoll repeats part of that extraction before calling Euler. Nothing here keeps state
 * between calls.
 */
#include "platform/core/math.h"

#include "platform/core/trig.h"

#include <algorithm>
#include <cmath>

namespace tf::engine {
namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;

// fmod keeps the sign of its input, so -30 stays -30 and becomes 330. A tiny negative such as
// -1e-9 rounds to exactly 360 when 360 is added; the last test turns that into 0.
float Wrap360(float deg) {
    float r = std::fmod(deg, 360.0f);
    if (r < 0.0f) r += 360.0f;
    if (r >= 360.0f) r -= 360.0f;
    return r;
}
}  // namespace

Quaternion Euler(const Vector3& degrees) {
    const Quaternion qx = AngleAxis(degrees.x * kDegToRad, Vec3::Right);
    const Quaternion qy = AngleAxis(degrees.y * kDegToRad, Vec3::Up);
    const Quaternion qz = AngleAxis(degrees.z * kDegToRad, Vec3::Forward);
    // The rightmost factor acts first.
    return qy * qx * qz;
}

Vector3 EulerAngles(const Quaternion& q) {
    // R = Ry(b) Rx(a) Rz(c): m12 = -sin a, m02 = sin b cos a, m22 = cos b cos a,
    // m10 = cos a sin c, m11 = cos a cos c (row, column).
    const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // glm indexes matrices by column first, so this swaps the indices.
    auto at = [&](int row, int col) { return m[col][row]; };
    // Rounding can push the element just past 1, outside the domain of arcsine.
    const float sa = std::clamp(-at(1, 2), -1.0f, 1.0f);
    float a = Asin(sa), b, c;
    if (std::abs(sa) < 0.99999f) {
        b = Atan2(at(0, 2), at(2, 2));
        c = Atan2(at(1, 0), at(1, 1));
    } else {  // gimbal lock: put the whole turn into y
        // At a pitch of +90 only yaw minus roll is determined: yaw 50 with roll 20 comes back as
        // yaw 30, roll 0.
        b = Atan2(-at(2, 0), at(0, 0));
        c = 0.0f;
    }
    return {Wrap360(a * kRadToDeg), Wrap360(b * kRadToDeg), Wrap360(c * kRadToDeg)};
}

// The steps must match EulerAngles exactly, wrapping included, or the result would no longer be
// bit-identical.
Quaternion WithoutRoll(const Quaternion& q) {
    const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    auto at = [&](int row, int col) { return m[col][row]; };
    const float sa = std::clamp(-at(1, 2), -1.0f, 1.0f);
    const float a = Asin(sa);
    const float b = std::abs(sa) < 0.99999f ? Atan2(at(0, 2), at(2, 2)) : Atan2(-at(2, 0), at(0, 0));
    return Euler(Vector3{Wrap360(a * kRadToDeg), Wrap360(b * kRadToDeg), 0.0f});
}

Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
    const float len = glm::length(forward);
    // The negated test also catches a NaN length.
    if (!(len > 1e-6f)) return IdentityRotation();
    const Vector3 z = forward / len;
    Vector3 x = glm::cross(up, z);
    if (glm::length(x) < 1e-6f) {  // forward parallel to up: any perpendicular right will do
        x = glm::cross(std::abs(z.y) < 0.9f ? Vec3::Up : Vec3::Forward, z);
    }
    x = glm::normalize(x);
    const Vector3 y = glm::cross(z, x);
    return glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

Quaternion FromToRotation(const Vector3& from, const Vector3& to) {
    const float lf = glm::length(from), lt = glm::length(to);
    if (lf < 1e-6f || lt < 1e-6f) return IdentityRotation();
    return glm::rotation(from / lf, to / lt);
}

float AngleBetween(const Quaternion& a, const Quaternion& b) {
    // q and -q are the same rotation, hence the absolute value.
    const float d = std::min(std::abs(glm::dot(a, b)), 1.0f);
    return 2.0f * Acos(d) * kRadToDeg;
}

Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
    const float angle = AngleBetween(from, to);
    // Also avoids dividing by a zero angle below. With 90 degrees to go and a limit of 30, the
    // fraction is 1/3.
    if (angle <= 1e-4f) return to;
    return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistanceDelta) {
    const Vector3 d = target - current;
    const float dist = glm::length(d);
    // The zero test matters for a negative delta, where d / dist would otherwise be 0/0.
    if (dist <= maxDistanceDelta || dist == 0.0f) return target;
    return current + d / dist * maxDistanceDelta;
}

float MoveTowards(float current, float target, float maxDelta) {
    if (std::abs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}

Color32 ToColor32(const Color& c) {
    // Rounds to nearest: 0.5 gives 127.5, stored as 128.
    auto ch = [](float v) { return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0f)); };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

}  // namespace tf::engine
