#pragma once
// The few statistics a batch needs, small enough to check against textbook values: an interval for a
// share, a test for two shares and a rank test for two samples of lengths. Normal approximations at 95%.
#include <cstdint>
#include <vector>

namespace tf::app {

struct Interval {
    double low = 0.0;
    double high = 0.0;
};

// The Wilson score interval of `successes` of `trials` at 95%; [0, 1] for no trials.
Interval WilsonInterval(std::int64_t successes, std::int64_t trials);

struct TestResult {
    double statistic = 0.0;  // z (signed: positive when the first sample is the larger)
    double p = 1.0;          // two-sided
};

// Pooled two-proportion z-test of k1/n1 against k2/n2; p 1 when either sample is empty or neither differs.
TestResult TwoProportionTest(std::int64_t k1, std::int64_t n1, std::int64_t k2, std::int64_t n2);

// The Mann-Whitney rank-sum test of `a` against `b` (normal approximation with the correction for ties,
// no continuity correction); z positive when `a` tends to be the larger. p 1 when either is empty or all
// values are equal.
TestResult RankSumTest(const std::vector<double>& a, const std::vector<double>& b);

// The significance level the runner reports differences at.
inline constexpr double kSignificance = 0.05;

}  // namespace tf::app
