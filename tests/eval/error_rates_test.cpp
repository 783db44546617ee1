#include <gtest/gtest.h>

#include <vector>

#include "eval/error_rates.h"

namespace ridgewise {
namespace {

// Worked by hand: thresholds 0 1 3 4 6 7 8 10 and one past the top.
const std::vector<int> kGenuine{10, 3, 8, 6};
const std::vector<int> kImpostor{7, 0, 4, 1, 3};

TEST(ErrorRates, CurveCountsEveryObservedThreshold)
{
    const auto curve = rate_curve(kGenuine, kImpostor);
    struct Expected {
        int threshold;
        std::size_t false_matches, false_non_matches;
    };
    const std::vector<Expected> expected{{0, 5, 0}, {1, 4, 0}, {3, 3, 0},  {4, 2, 1}, {6, 1, 1},
                                         {7, 1, 2}, {8, 0, 2}, {10, 0, 3}, {11, 0, 4}};
    ASSERT_EQ(curve.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(curve[i].threshold, expected[i].threshold) << i;
        EXPECT_EQ(curve[i].false_matches, expected[i].false_matches) << i;
        EXPECT_EQ(curve[i].false_non_matches, expected[i].false_non_matches) << i;
        EXPECT_DOUBLE_EQ(curve[i].fmr, expected[i].false_matches / 5.0) << i;
        EXPECT_DOUBLE_EQ(curve[i].fnmr, expected[i].false_non_matches / 4.0) << i;
    }
}

TEST(ErrorRates, HandMadeListGivesTheWorkedFigures)
{
    const ErrorRates r = error_rates(kGenuine, kImpostor, 6);
    // FMR - FNMR goes from +0.15 at 4 to -0.05 at 6: crossing three quarters of the way.
    EXPECT_DOUBLE_EQ(r.eer.rate, 0.25);
    EXPECT_DOUBLE_EQ(r.eer.threshold, 5.5);
    // Bracketed by threshold 6 (FMR 0.2, FNMR 0.25), closer together than 4's 0.4 and 0.25.
    EXPECT_DOUBLE_EQ(r.eer.low, 0.2);
    EXPECT_DOUBLE_EQ(r.eer.high, 0.25);
    EXPECT_DOUBLE_EQ(r.zero_fmr, 0.5);
    EXPECT_DOUBLE_EQ(r.fmr100, 0.5);
    EXPECT_DOUBLE_EQ(r.fmr1000, 0.5);
    EXPECT_EQ(r.at_threshold.threshold, 6);
    EXPECT_DOUBLE_EQ(r.at_threshold.fnmr, 0.25);
    EXPECT_DOUBLE_EQ(r.at_threshold.fmr, 0.2);
}

TEST(ErrorRates, EqualErrorRateAtAThresholdOrBetweenTwo)
{
    struct Case {
        std::vector<int> genuine, impostor;
        double eer, threshold, low, high;
    };
    const std::vector<Case> cases{
        {{1, 3}, {0, 2}, 0.5, 2.0, 0.5, 0.5},   // equal at 2: no interpolation
        {{1, 2}, {0, 1}, 0.25, 1.5, 0.0, 0.5},  // +0.5 at 1, -0.5 at 2: half way
        {{5, 6}, {0, 1}, 0.0, 5.0, 0.0, 0.0},   // separated: both zero at the lowest genuine score
        {{0, 0}, {0, 0}, 0.5, 0.5, 0.0, 1.0},   // nothing told apart
        {{4, 4, 4}, {9}, 1.0, 9.0, 1.0, 1.0},   // every impostor above every genuine
    };
    for (const Case& c : cases) {
        const EqualErrorRate eer = equal_error_rate(rate_curve(c.genuine, c.impostor));
        EXPECT_DOUBLE_EQ(eer.rate, c.eer) << c.genuine[0] << " " << c.impostor[0];
        EXPECT_DOUBLE_EQ(eer.threshold, c.threshold) << c.genuine[0] << " " << c.impostor[0];
        EXPECT_DOUBLE_EQ(eer.low, c.low) << c.genuine[0] << " " << c.impostor[0];
        EXPECT_DOUBLE_EQ(eer.high, c.high) << c.genuine[0] << " " << c.impostor[0];
    }
}

TEST(ErrorRates, LowFmrPointsCountExactlyOnePercentAsOnePercent)
{
    // 200 impostors: two false matches are exactly 1 %, none is 0.
    std::vector<int> impostor(198, 0);
    impostor.push_back(5);
    impostor.push_back(9);
    const std::vector<int> genuine{4, 6, 10, 12};
    const ErrorRates r = error_rates(genuine, impostor, 6);
    EXPECT_DOUBLE_EQ(r.fmr100, 0.0);  // threshold 4: 2 of 200 impostors, no genuine lost
    EXPECT_DOUBLE_EQ(r.fmr1000, 0.5);
    EXPECT_DOUBLE_EQ(r.zero_fmr, 0.5);
    EXPECT_DOUBLE_EQ(r.at_threshold.fmr, 0.005);
    EXPECT_DOUBLE_EQ(r.at_threshold.fnmr, 0.25);
}

TEST(ErrorRates, EmptyListGivesNoCurve)
{
    const std::vector<int> none;
    EXPECT_TRUE(rate_curve(none, kImpostor).empty());
    EXPECT_TRUE(rate_curve(kGenuine, none).empty());
    const ErrorRates r = error_rates(kGenuine, none, 6);
    EXPECT_DOUBLE_EQ(r.at_threshold.fnmr, 0.25);
    EXPECT_DOUBLE_EQ(r.at_threshold.fmr, 0.0);
}

}  // namespace
}  // namespace ridgewise
