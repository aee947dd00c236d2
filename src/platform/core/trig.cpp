#include "platform/core/trig.h"

#include <cmath>
#include <limits>

namespace tf::engine {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = 1.57079632679489661923;
// pi/2 in three parts, each exact in a double and with trailing zeros, so that k * part is exact for the
// k of any angle the game meets (|x| < 2^20 or so) and the reduction loses nothing.
constexpr double kPio2Hi = 1.57079632673412561417e+00;
constexpr double kPio2Mid = 6.07710050630396597660e-11;
constexpr double kPio2Lo = 2.02226624879595063154e-21;

// sin and cos on [-pi/4, pi/4] by their Taylor series, evaluated from the small end.
double SinKernel(double r) {
    const double r2 = r * r;
    double s = 1.0 / 355687428096000.0;  // 1/17!
    s = s * -r2 + 1.0 / 1307674368000.0;
    s = s * -r2 + 1.0 / 6227020800.0;
    s = s * -r2 + 1.0 / 39916800.0;
    s = s * -r2 + 1.0 / 362880.0;
    s = s * -r2 + 1.0 / 5040.0;
    s = s * -r2 + 1.0 / 120.0;
    s = s * -r2 + 1.0 / 6.0;
    s = s * -r2 + 0.0;
    return r + r * s;
}

double CosKernel(double r) {
    const double r2 = r * r;
    double c = 1.0 / 6402373705728000.0;  // 1/18!
    c = c * -r2 + 1.0 / 20922789888000.0;
    c = c * -r2 + 1.0 / 87178291200.0;
    c = c * -r2 + 1.0 / 479001600.0;
    c = c * -r2 + 1.0 / 3628800.0;
    c = c * -r2 + 1.0 / 40320.0;
    c = c * -r2 + 1.0 / 720.0;
    c = c * -r2 + 1.0 / 24.0;
    c = c * -r2 + 0.5;
    return 1.0 - r2 * c;
}

// x = k * pi/2 + r with |r| <= pi/4 (a little more for huge x); returns k mod 4.
int Reduce(double x, double& r) {
    const double k = std::nearbyint(x * (2.0 / kPi));
    r = ((x - k * kPio2Hi) - k * kPio2Mid) - k * kPio2Lo;
    const double m = std::fmod(k, 4.0);  // exact
    return static_cast<int>(m < 0.0 ? m + 4.0 : m);
}

// atan on [0, 1]: two halvings of the angle (tan(a/2) = t / (1 + sqrt(1 + t^2))) bring it under
// tan(pi/16), where the series converges fast.
double AtanUnit(double t) {
    t = t / (1.0 + std::sqrt(1.0 + t * t));
    t = t / (1.0 + std::sqrt(1.0 + t * t));
    const double t2 = t * t;
    double s = 1.0 / 25.0;
    for (int n = 23; n >= 3; n -= 2) s = s * -t2 + 1.0 / n;
    return 4.0 * (t - t * t2 * s);
}

}  // namespace

double Sin(double x) {
    if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0) return x;  // the sign of a zero is kept, which the reduction would drop
    double r = 0.0;
    switch (Reduce(x, r)) {
        case 0: return SinKernel(r);
        case 1: return CosKernel(r);
        case 2: return -SinKernel(r);
        default: return -CosKernel(r);
    }
}

double Cos(double x) {
    if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    double r = 0.0;
    switch (Reduce(x, r)) {
        case 0: return CosKernel(r);
        case 1: return -SinKernel(r);
        case 2: return -CosKernel(r);
        default: return SinKernel(r);
    }
}

double Atan2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
    const double ax = std::abs(x), ay = std::abs(y);
    if (ax == 0.0 && ay == 0.0) return std::signbit(x) ? std::copysign(kPi, y) : std::copysign(0.0, y);
    double a;
    if (std::isinf(ax) || std::isinf(ay)) {
        a = std::isinf(ax) && std::isinf(ay) ? kPi / 4.0 : (std::isinf(ay) ? kHalfPi : 0.0);
    } else {
        a = ay <= ax ? AtanUnit(ay / ax) : kHalfPi - AtanUnit(ax / ay);
    }
    if (std::signbit(x)) a = kPi - a;
    return std::copysign(a, y);
}

double Asin(double x) {
    x = x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x);
    return Atan2(x, std::sqrt((1.0 - x) * (1.0 + x)));
}

double Acos(double x) {
    x = x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x);
    return Atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

Quaternion AngleAxis(float radians, const Vector3& axis) {
    const float s = Sin(radians * 0.5f);
    return Quaternion(Cos(radians * 0.5f), axis.x * s, axis.y * s, axis.z * s);
}

Quaternion Slerp(const Quaternion& x, const Quaternion& y, float a) {
    Quaternion z = y;
    float cosTheta = glm::dot(x, y);
    if (cosTheta < 0.0f) {
        z = -y;
        cosTheta = -cosTheta;
    }
    // Nearly the same turn: a straight blend, where the sine below would divide by almost nothing.
    if (cosTheta > 1.0f - std::numeric_limits<float>::epsilon()) {
        return Quaternion(x.w + (z.w - x.w) * a, x.x + (z.x - x.x) * a, x.y + (z.y - x.y) * a, x.z + (z.z - x.z) * a);
    }
    const float angle = Acos(cosTheta);
    return (Sin((1.0f - a) * angle) * x + Sin(a * angle) * z) / Sin(angle);
}

}  // namespace tf::engine
