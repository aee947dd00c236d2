#pragma once
// The one place where the engine's spatial convention is decided: left-handed, y up, +z forward,
// +x right. Rotations are unit quaternions; Euler angles are degrees applied z, then x, then y.
#define GLM_FORCE_SILENT_WARNINGS
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/quaternion.hpp>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tf::engine {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;
using Matrix4 = glm::mat4;

namespace Vec3 {
inline constexpr Vector3 Zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 One{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Right{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Forward{0.0f, 0.0f, 1.0f};
}  // namespace Vec3

inline Quaternion IdentityRotation() { return Quaternion(1.0f, 0.0f, 0.0f, 0.0f); }

// Equal bit for bit, for caches that must give exactly what recomputing would: unlike ==, a sign of zero
// or a NaN's payload counts. For vectors, quaternions and arrays of floats (no padding).
template <class T>
bool SameBits(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Rotation from Euler angles in degrees (z first, then x, then y).
Quaternion Euler(const Vector3& degrees);
inline Quaternion Euler(float x, float y, float z) { return Euler(Vector3{x, y, z}); }
// Euler angles in degrees, each in [0, 360), of the same convention.
Vector3 EulerAngles(const Quaternion& q);
// Euler(EulerAngles(q) with its z set to 0), the same bits, without working out the roll it drops.
Quaternion WithoutRoll(const Quaternion& q);
// Rotation that turns +z onto `forward` with +y as close to `up` as possible; identity for a zero forward.
Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vec3::Up);
// Shortest rotation from one direction onto another.
Quaternion FromToRotation(const Vector3& from, const Vector3& to);
// Rotates `from` toward `to` by at most `maxDegrees`.
Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees);
float AngleBetween(const Quaternion& a, const Quaternion& b);  // degrees

Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistanceDelta);
float MoveTowards(float current, float target, float maxDelta);
inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float InverseLerp(float a, float b, float v) { return a == b ? 0.0f : Clamp01((v - a) / (b - a)); }

// Four 8-bit channels; where a float colour is needed each channel is divided by 255.
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color32&, const Color32&) = default;
};

struct Color {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr Color(Color32 c)  // NOLINT: the conversion the game relies on everywhere
        : r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(c.a / 255.0f) {}
    friend bool operator==(const Color&, const Color&) = default;
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
};
Color32 ToColor32(const Color& c);  // rounds and clamps each channel

}  // namespace tf::engine
