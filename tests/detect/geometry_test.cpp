/*
 * Checks the geometry and numeric helpers on worked inputs: line rasterisation, angles and
 * quantised directions, circular direction differences, rounding and precision truncation, sorts
 * with a companion array, and small searches. Because every expected value is exact, the tests
 * also fix conventions. Angles treat y as growing downward, direction 0 points up, and ties keep
 * their input order in every sort.
 */
#include "detect/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <utility>
#include <vector>

namespace ridgewise {
namespace {

using Points = std::vector<std::pair<int, int>>;

Points line_points(int x1, int y1, int x2, int y2)
{
    std::vector<int> xs, ys;
    // EXPECT rather than ASSERT, because this helper returns a value. A bad status is reported and
    // the points are still returned.
    EXPECT_EQ(digital_line(xs, ys, x1, y1, x2, y2), 0);
    Points points;
    for (std::size_t i = 0; i < xs.size(); ++i) points.emplace_back(xs[i], ys[i]);
    return points;
}

TEST(DigitalLine, WorkedExamples)
{
    EXPECT_EQ(line_points(3, 4, 3, 4), (Points{{3, 4}}));
    // One point per x step, giving six points, with y rising by one at x = 2 and again at x = 4.
    EXPECT_EQ(line_points(0, 0, 5, 2), (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));
    EXPECT_EQ(line_points(0, 0, -3, -3), (Points{{0, 0}, {-1, -1}, {-2, -2}, {-3, -3}}));
    EXPECT_EQ(line_points(2, 0, 2, 3), (Points{{2, 0}, {2, 1}, {2, 2}, {2, 3}}));
}

TEST(DigitalLine, ReachesNegativeEndsThatAreNotDiagonal)
{
    const Points points = line_points(0, 0, -5, -2);
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points.back(), (std::pair{-5, -2}));
}

TEST(LineAngle, Cases)
{
    // A zero-length line gives 0 rather than failing.
    EXPECT_EQ(line_angle(0, 0, 0, 0), 0.0);
    EXPECT_EQ(line_angle(0, 0, 1, 0), 0.0);
    // A step of +1 in y, downward in the image, gives -pi/2, so the y axis is flipped against the
    // usual angle.
    EXPECT_DOUBLE_EQ(line_angle(0, 0, 0, 1), -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(line_angle(0, 0, 0, -1), std::numbers::pi / 2);
}

TEST(LineDirection, AxesAndDiagonal)
{
    // With argument 16, the full circle spans 32 steps clockwise from up: right is 8, down 16,
    // left 24, and up-right 4.
    EXPECT_EQ(line_direction(5, 5, 5, 0, 16), 0);
    EXPECT_EQ(line_direction(5, 5, 10, 5, 16), 8);
    EXPECT_EQ(line_direction(5, 5, 5, 10, 16), 16);
    EXPECT_EQ(line_direction(5, 5, 0, 5, 16), 24);
    EXPECT_EQ(line_direction(5, 5, 10, 0, 16), 4);
    // Just left of up rounds to 32, which wraps to 0.
    EXPECT_EQ(line_direction(500, 500, 499, 0, 16), 0);
}

TEST(DirectionDifference, Cases)
{
    // From 30 to 1 wraps past 0, so the distance is 32 - 30 + 1 = 3. A -1 input gives -1, and with
    // 16 steps, 15 and 0 are neighbours.
    EXPECT_EQ(direction_difference(1, 30, 32), 3);
    EXPECT_EQ(direction_difference(5, -1, 32), -1);
    EXPECT_EQ(direction_difference(0, 16, 32), 16);
    EXPECT_EQ(direction_difference(0, 15, 16), 1);
}

TEST(Rounding, HalvesAwayFromZeroAndPrecisionSteps)
{
    // Halves round away from zero in both signs, and -0.4 rounds to 0.
    EXPECT_EQ(round_to_int(2.5), 3);
    EXPECT_EQ(round_to_int(-2.5), -3);
    EXPECT_EQ(round_to_int(-0.4), 0);
    // The result is 14 fractional bits, truncated toward zero: 16384 / 3 = 5461.33 keeps 5461. For
    // 200000.25, the scaled value 3276804096 is past 2^31.
    EXPECT_EQ(truncate_precision(1.0 / 3.0), 5461.0 / 16384.0);
    EXPECT_EQ(truncate_precision(-1.0 / 3.0), -5461.0 / 16384.0);
    // Far beyond a 32-bit intermediate.
    EXPECT_EQ(truncate_precision(200000.25), 200000.25);
}

TEST(Sorts, StableWithCompanion)
{
    std::vector<double> keys{2, 1, 2, 0};
    std::vector<int> companion{0, 1, 2, 3};
    // The two keys of 2, first held at positions 0 and 2, keep that order in the companion.
    sort_ascending_by_key(keys, companion);
    EXPECT_EQ(keys, (std::vector<double>{0, 1, 2, 2}));
    EXPECT_EQ(companion, (std::vector<int>{3, 1, 0, 2}));

    keys = {1, 2, 1, 3};
    companion = {0, 1, 2, 3};
    // Descending order also keeps ties as given: the 1s from positions 0 and 2 come out as 0 then
    // 2.
    sort_descending_by_key(keys, companion);
    EXPECT_EQ(keys, (std::vector<double>{3, 2, 1, 1}));
    EXPECT_EQ(companion, (std::vector<int>{3, 1, 0, 2}));

    std::vector<int> values{3, -1, 2};
    sort_ints_ascending(values);
    EXPECT_EQ(values, (std::vector<int>{-1, 2, 3}));
}

// Long enough (past the 16 elements a library sort may finish by insertion)
// that an unstable sort would reorder some of the many equal keys.
TEST(Sorts, StableOnLongInputsWithManyTies)
{
    constexpr int kCount = 40;
    std::vector<double> keys;
    // The keys cycle 0, 2, 4, 1, 3, giving eight copies of each value over the 40 entries.
    for (int i = 0; i < kCount; ++i) keys.push_back((i * 7) % 5);
    // Plain reference: for each key value in order, the positions holding it.
    const auto reference = [&](bool ascending) {
        std::vector<int> order;
        for (int step = 0; step < 5; ++step)
            for (int i = 0; i < kCount; ++i)
                if (keys[i] == (ascending ? step : 4 - step)) order.push_back(i);
        return order;
    };
    for (const bool ascending : {true, false}) {
        std::vector<double> sorted = keys;
        std::vector<int> companion(kCount);
        std::iota(companion.begin(), companion.end(), 0);
        if (ascending)
            sort_ascending_by_key(sorted, companion);
        else
            sort_descending_by_key(sorted, companion);
        EXPECT_EQ(companion, reference(ascending)) << (ascending ? "ascending" : "descending");
    }
    std::vector<int> int_keys(keys.begin(), keys.end());
    std::vector<int> companion(kCount);
    std::iota(companion.begin(), companion.end(), 0);
    // The int sort with an index must match the same stable ascending order.
    sort_ints_with_index(int_keys, companion);
    EXPECT_EQ(companion, reference(true));
}

TEST(Searches, FirstIndexAndExtremes)
{
    const std::vector<int> values{4, 7, 4, -2};
    // A duplicate returns its first index, and a missing value gives -1.
    EXPECT_EQ(index_of_value(4, values), 0);
    EXPECT_EQ(index_of_value(9, values), -1);
    EXPECT_EQ(min_of_ints(values), -2);
    EXPECT_EQ(max_of_ints(values), 7);
}

}  // namespace
}  // namespace ridgewise
