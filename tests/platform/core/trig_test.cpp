// The engine's own sine, cosine and arc functions: as accurate as the C library's, right at the edges
// (quadrants, signed zeros, infinities), and whole rotations built from them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "platform/core/trig.h"

namespace tf::engine {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(Trig, AgreeWithTheCLibraryToAFewPartsIn10To16) {
    double worst = 0.0;
    for (int i = -40000; i <= 40000; ++i) {
        const double x = i * 0.0025;  // -100 .. 100 rad, many turns
        worst = std::max({worst, std::abs(Sin(x) - std::sin(x)), std::abs(Cos(x) - std::cos(x))});
        const double u = i / 40000.0;  // -1 .. 1
        worst = std::max({worst, std::abs(Asin(u) - std::asin(u)), std::abs(Acos(u) - std::acos(u))});
        for (const double px : {-3.0, -1.0, -1e-9, 0.0, 1e-9, 0.5, 2.0})
            worst = std::max(worst, std::abs(Atan2(x, px) - std::atan2(x, px)));
    }
    EXPECT_LT(worst, 1e-15);
    // Far from zero the reduction by pi/2 still holds.
    EXPECT_NEAR(Sin(12345.678), std::sin(12345.678), 1e-12);
    EXPECT_NEAR(Cos(-98765.4321), std::cos(-98765.4321), 1e-12);
}

TEST(Trig, ExactWhereTheAnswerIsExact) {
    EXPECT_EQ(Sin(0.0), 0.0);
    EXPECT_EQ(Cos(0.0), 1.0);
    EXPECT_TRUE(std::signbit(Sin(-0.0)));
    EXPECT_EQ(Atan2(0.0, 1.0), 0.0);
    EXPECT_TRUE(std::signbit(Atan2(-0.0, 1.0)));
    EXPECT_EQ(Atan2(0.0, -1.0), kPi);
    EXPECT_EQ(Atan2(-0.0, -1.0), -kPi);
    EXPECT_EQ(Atan2(0.0, -0.0), kPi);
    EXPECT_EQ(Atan2(1.0, 0.0), kPi / 2);
    EXPECT_EQ(Atan2(-1.0, 0.0), -kPi / 2);
    EXPECT_DOUBLE_EQ(Atan2(1.0, 1.0), kPi / 4);
    EXPECT_DOUBLE_EQ(Atan2(-1.0, -1.0), -3 * kPi / 4);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(Atan2(inf, 1.0), kPi / 2);
    EXPECT_DOUBLE_EQ(Atan2(1.0, -inf), kPi);
    EXPECT_DOUBLE_EQ(Atan2(-inf, -inf), -3 * kPi / 4);
    EXPECT_EQ(Asin(1.0), kPi / 2);
    EXPECT_EQ(Acos(1.0), 0.0);
    EXPECT_EQ(Acos(-1.0), kPi);
    EXPECT_EQ(Asin(2.0), kPi / 2);  // clamped, not NaN
    EXPECT_TRUE(std::isnan(Sin(inf)));
    EXPECT_TRUE(std::isnan(Cos(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(Atan2(std::numeric_limits<double>::quiet_NaN(), 1.0)));
}

TEST(Trig, RotationsFromThemTurnAsGlmsDo) {
    const Vector3 axis = glm::normalize(Vector3{1.0f, 2.0f, -0.5f});
    for (const float a : {0.0f, 0.3f, 1.7f, 3.14159f, -2.5f}) {
        const Quaternion mine = AngleAxis(a, axis), theirs = glm::angleAxis(a, axis);
        EXPECT_NEAR(std::abs(glm::dot(mine, theirs)), 1.0f, 1e-6f) << a;
    }
    const Quaternion from = AngleAxis(0.2f, axis), to = AngleAxis(2.9f, glm::normalize(Vector3{0, 1, 1}));
    for (const float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        const Quaternion mine = Slerp(from, to, t), theirs = glm::slerp(from, to, t);
        EXPECT_NEAR(std::abs(glm::dot(mine, theirs)), 1.0f, 1e-6f) << t;
    }
    // The shorter way round, as glm: the far sign of the same turn blends the same.
    EXPECT_NEAR(std::abs(glm::dot(Slerp(from, -to, 0.5f), Slerp(from, to, 0.5f))), 1.0f, 1e-6f);
    // Nearly equal turns blend straight, without dividing by a vanishing sine.
    const Quaternion near = AngleAxis(0.2f + 1e-7f, axis);
    const Quaternion mid = Slerp(from, near, 0.5f);
    EXPECT_TRUE(std::isfinite(mid.w) && std::isfinite(mid.x));
}

}  // namespace
}  // namespace tf::engine
