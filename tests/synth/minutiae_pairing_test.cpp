/*
 * Checks direction_gap_degrees and pair_minutiae. direction_gap_degrees measures the gap between
 * two directions given in 11.25-degree steps, 32 to the circle, taking the shorter way round.
 * pair_minutiae matches truth minutiae to detected ones one to one within distance and angle
 * limits, and reports counts, sums and type agreement.
 */
#include "synth/minutiae_pairing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ridgewise::synth {
namespace {

TEST(MinutiaePairing, DirectionGapWrapsAndIsSymmetric)
{
    EXPECT_EQ(direction_gap_degrees(0, 0), 0.0);
    // Steps 31 and 1 are two steps apart across the wrap: 2 x 11.25 = 22.5 either way round.
    EXPECT_EQ(direction_gap_degrees(31, 1), 22.5);
    EXPECT_EQ(direction_gap_degrees(1, 31), 22.5);
    EXPECT_EQ(direction_gap_degrees(4, 20), 180.0);
    // Twenty-five steps one way or seven the other; the shorter gap gives 7 x 11.25 = 78.75.
    EXPECT_EQ(direction_gap_degrees(30, 5), 78.75);
}

TEST(MinutiaePairing, PairsOneToOneWithinDistanceAndAngle)
{
    const std::vector<PlacedMinutia> truth = {
        {100, 100, 8, 1},  // two detections near it: the closer one wins
        {104, 100, 8, 0},  // gets the other one
        {200, 50, 0, 1},   // detection 13 px away: too far
        {50, 200, 4, 1},   // detection 3 steps (33.75 degrees) off: refused
        {300, 300, 0, 1},  // detection pointing the other way
    };
    const std::vector<PlacedMinutia> detected = {
        {103, 101, 9, 0}, {100, 101, 7, 1}, {213, 50, 0, 1}, {50, 200, 7, 1}, {301, 300, 16, 1},
    };
    // Truth 0 takes detection 1 at distance 1, leaving detection 0 (distance sqrt 2) to truth 1.
    // Each pair is one step off, so the direction errors add up to 22.5.
    const PairingResult r = pair_minutiae(truth, detected);
    EXPECT_EQ(r.truth_count, 5);
    EXPECT_EQ(r.detected_count, 5);
    ASSERT_EQ(r.pairs.size(), 2u);
    EXPECT_EQ(r.pairs[0], (std::pair<int, int>{0, 1}));
    EXPECT_EQ(r.pairs[1], (std::pair<int, int>{1, 0}));
    EXPECT_EQ(r.same_type, 2);
    EXPECT_DOUBLE_EQ(r.direction_error_sum, 22.5);
    EXPECT_DOUBLE_EQ(r.distance_sum, 1.0 + std::hypot(1.0, 1.0));
    // The opposite-pointing detection is counted as reversed even though it forms no pair.
    EXPECT_EQ(r.reversed, 1);
}

TEST(MinutiaePairing, EmptySidesPairNothing)
{
    const std::vector<PlacedMinutia> some = {{1, 1, 0, 1}};
    EXPECT_TRUE(pair_minutiae({}, some).pairs.empty());
    EXPECT_TRUE(pair_minutiae(some, {}).pairs.empty());
    // Counts are still reported when the other side is empty.
    EXPECT_EQ(pair_minutiae(some, {}).truth_count, 1);
}

}  // namespace
}  // namespace ridgewise::synth
