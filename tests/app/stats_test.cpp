#include <gtest/gtest.h>

#include "app/batch/stats.h"

namespace tf::app {
namespace {

// Newcombe (1998), "Two-sided confidence intervals for the single proportion", table I, method 3.
struct WilsonCase {
    const char* name;
    int k, n;
    double low, high;
};
// Names the case in test names (not the bytes of the struct).
void PrintTo(const WilsonCase& c, std::ostream* os) { *os << c.name; }
class Wilson : public ::testing::TestWithParam<WilsonCase> {};
TEST_P(Wilson, MatchesThePublishedInterval) {
    const WilsonCase& c = GetParam();
    const Interval i = WilsonInterval(c.k, c.n);
    EXPECT_NEAR(i.low, c.low, 5e-5);
    EXPECT_NEAR(i.high, c.high, 5e-5);
}
INSTANTIATE_TEST_SUITE_P(Newcombe, Wilson,
                         ::testing::Values(WilsonCase{"k81_n263", 81, 263, 0.2553, 0.3662},
                                           WilsonCase{"k15_n148", 15, 148, 0.0624, 0.1605},
                                           WilsonCase{"k0_n20", 0, 20, 0.0, 0.1611},
                                           WilsonCase{"k1_n29", 1, 29, 0.0061, 0.1718},
                                           WilsonCase{"k20_n20", 20, 20, 0.8389, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Wilson, NoTrialsSaysNothing) {
    const Interval i = WilsonInterval(0, 0);
    EXPECT_EQ(i.low, 0.0);
    EXPECT_EQ(i.high, 1.0);
}

TEST(TwoProportion, KnownDifference) {
    // 56/70 against 48/80: chi-square 7.023 on one degree of freedom, p 0.0080.
    const TestResult t = TwoProportionTest(56, 70, 48, 80);
    EXPECT_NEAR(t.statistic * t.statistic, 7.023, 1e-3);
    EXPECT_GT(t.statistic, 0.0);
    EXPECT_NEAR(t.p, 0.00805, 1e-4);
    EXPECT_NEAR(TwoProportionTest(48, 80, 56, 70).statistic, -t.statistic, 1e-12);
}

TEST(TwoProportion, NothingToTellIsNoDifference) {
    EXPECT_EQ(TwoProportionTest(0, 10, 0, 10).p, 1.0);     // both all lost: no spread
    EXPECT_EQ(TwoProportionTest(10, 10, 10, 10).p, 1.0);
    EXPECT_EQ(TwoProportionTest(3, 10, 0, 0).p, 1.0);      // an empty side
    EXPECT_NEAR(TwoProportionTest(5, 10, 5, 10).p, 1.0, 1e-12);
}

TEST(RankSum, SeparatedSamples) {
    // No overlap, 5 against 5: U 0, z -2.611, p 0.00902 (normal approximation, no continuity correction).
    const TestResult t = RankSumTest({1, 2, 3, 4, 5}, {6, 7, 8, 9, 10});
    EXPECT_NEAR(t.statistic, -2.6112, 1e-4);
    EXPECT_NEAR(t.p, 0.00902, 1e-5);
    EXPECT_NEAR(RankSumTest({6, 7, 8, 9, 10}, {1, 2, 3, 4, 5}).statistic, 2.6112, 1e-4);
}

TEST(RankSum, TiesShareTheirRankAndShrinkTheVariance) {
    // Ranks 1, 3, 3, 5.5 for the first: U 2.5; variance 16/12 (9 - 30/56) with ties of three and two.
    const TestResult t = RankSumTest({1, 2, 2, 3}, {2, 3, 4, 5});
    EXPECT_NEAR(t.statistic, -1.6372, 1e-4);
    EXPECT_NEAR(t.p, 0.1016, 1e-4);
}

TEST(RankSum, AllEqualOrEmptyIsNoDifference) {
    EXPECT_EQ(RankSumTest({60, 60, 60}, {60, 60}).p, 1.0);
    EXPECT_EQ(RankSumTest({}, {1, 2}).p, 1.0);
}

}  // namespace
}  // namespace tf::app
