#pragma once
#include "platform/core/math.h"

namespace tf::engine {

// The engine's own sine, cosine and arc functions, for everything that decides the game's state. The C
// libraries' versions differ in the last bit from one platform to the next (glibc and the browser
// build's musl do), which a replay notices within a frame; these use only +, -, *, / and sqrt, which
// IEEE arithmetic rounds alike everywhere. Accurate to about one part in 10^15.
double Sin(double x);
double Cos(double x);
double Atan2(double y, double x);
double Asin(double x);  // x clamped to [-1, 1]
double Acos(double x);  // x clamped to [-1, 1]
inline float Sin(float x) { return static_cast<float>(Sin(static_cast<double>(x))); }
inline float Cos(float x) { return static_cast<float>(Cos(static_cast<double>(x))); }
inline float Atan2(float y, float x) { return static_cast<float>(Atan2(static_cast<double>(y), static_cast<double>(x))); }
inline float Asin(float x) { return static_cast<float>(Asin(static_cast<double>(x))); }
inline float Acos(float x) { return static_cast<float>(Acos(static_cast<double>(x))); }

// A turn of `radians` about the unit `axis`.
Quaternion AngleAxis(float radians, const Vector3& axis);
// Spherical interpolation along the shorter arc, as glm::slerp does it.
Quaternion Slerp(const Quaternion& from, const Quaternion& to, float t);

}  // namespace tf::engine
