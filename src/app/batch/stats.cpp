/*
 * Turns counts and samples into intervals and p-values by normal approximation. Both tests work
 * out a z and share one conversion to a two-sided p; input without data or without spread returns
 * the default result, p 1, before any division by zero.
 */
#include "app/batch/stats.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tf::app {

namespace {
constexpr double kZ95 = 1.959963984540054;

// The normal tail on both sides: z of 1.96 or -1.96 gives about 0.05.
double TwoSidedP(double z) {
    return std::erfc(std::abs(z) / std::sqrt(2.0));
}
}  // namespace

Interval WilsonInterval(std::int64_t successes, std::int64_t trials) {
    if (trials <= 0) return {0.0, 1.0};
    const double n = static_cast<double>(trials);
    const double p = static_cast<double>(std::clamp<std::int64_t>(successes, 0, trials)) / n;
    const double z2 = kZ95 * kZ95;
    const double centre = (p + z2 / (2.0 * n)) / (1.0 + z2 / n);
    // For 0 of 10, centre and half are both about 0.139, so the interval runs from 0 to about
    // 0.277.
    const double half = kZ95 / (1.0 + z2 / n) * std::sqrt(p * (1.0 - p) / n + z2 / (4.0 * n * n));
    // The exact ends where the share is 0 or 1 (the formula leaves rounding dust there).
    return {successes <= 0 ? 0.0 : std::max(0.0, centre - half), successes >= trials ? 1.0 : std::min(1.0, centre + half)};
}

TestResult TwoProportionTest(std::int64_t k1, std::int64_t n1, std::int64_t k2, std::int64_t n2) {
    if (n1 <= 0 || n2 <= 0) return {};
    const double a = static_cast<double>(n1), b = static_cast<double>(n2);
    const double p1 = static_cast<double>(k1) / a, p2 = static_cast<double>(k2) / b;
    const double pooled = static_cast<double>(k1 + k2) / (a + b);
    const double se = std::sqrt(pooled * (1.0 - pooled) * (1.0 / a + 1.0 / b));
    // Zero when both samples are all successes or all failures.
    if (se == 0.0) return {};
    const double z = (p1 - p2) / se;
    return {z, TwoSidedP(z)};
}

TestResult RankSumTest(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || b.empty()) return {};
    std::vector<std::pair<double, bool>> all;  // value, from `a`
    for (double v : a) all.emplace_back(v, true);
    for (double v : b) all.emplace_back(v, false);
    std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    const double n1 = static_cast<double>(a.size()), n2 = static_cast<double>(b.size());
    const double n = n1 + n2;
    double rankSumA = 0.0, ties = 0.0;
    // Each turn takes one run of equal values, i up to but not including j. For a {1, 2} and b {2,
    // 3}, the two 2s share rank 2.5, so a's rank sum is 3.5.
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i;
        while (j < all.size() && all[j].first == all[i].first) ++j;
        const double rank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2.0;  // tied ranks share
        for (std::size_t k = i; k < j; ++k)
            if (all[k].second) rankSumA += rank;
        const double t = static_cast<double>(j - i);
        ties += t * t * t - t;
        i = j;
    }
    // Takes off the least rank sum `a` can have: 3.5 - 3 gives u 0.5 in that example, against 2
    // expected.
    const double u = rankSumA - n1 * (n1 + 1.0) / 2.0;
    const double variance = n1 * n2 / 12.0 * ((n + 1.0) - ties / (n * (n - 1.0)));
    // The tie term cancels the variance when all values are equal.
    if (variance <= 0.0) return {};
    const double z = (u - n1 * n2 / 2.0) / std::sqrt(variance);
    return {z, TwoSidedP(z)};
}

}  // namespace tf::app
