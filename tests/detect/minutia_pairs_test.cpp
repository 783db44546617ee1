/*
 * Checks which minutia pairs walk_minutia_pairs hands to its callback. Two minutiae are placed in
 * the same column, and only the row gap and the limit vary.
 */
#include "detect/minutia_pairs.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "binary_fixtures.h"

namespace ridgewise {
namespace {

using testing::BinaryImage;
using testing::list_of;
using testing::minutia;

// The pairs the walk hands to its test, for a minutia at (10, 2) and a second
// one straight below it.
std::vector<std::pair<int, int>> pairs_tested(int row_difference, int limit)
{
    BinaryImage image(32, 32, 1);
    const MinutiaList list =
        list_of({minutia(10, 2, 9, 2, 0, 1), minutia(10, 2 + row_difference, 9, 2 + row_difference, 0, 1)});
    // One flag per minutia in the list.
    std::vector<char> flags(2, 0);
    std::vector<std::pair<int, int>> tested;
    const int rc = walk_minutia_pairs(list, image.pixels, image.width, {limit, false}, flags,
                                      [&](const Minutia&, const Minutia&, int i, int j, PairOutcome&) {
                                          tested.emplace_back(i, j);
                                          return 0;
                                      });
    EXPECT_EQ(rc, 0);
    return tested;
}

TEST(WalkMinutiaPairs, TestsPartnersUpToTheLimitInRowsAndDistance)
{
    using Pairs = std::vector<std::pair<int, int>>;
    // A gap equal to the limit is still tested, one row more is not, and a gap of 16 passes under
    // limit 16.
    EXPECT_EQ(pairs_tested(5, 5), (Pairs{{0, 1}}));
    EXPECT_EQ(pairs_tested(6, 5), Pairs{});
    EXPECT_EQ(pairs_tested(16, 16), (Pairs{{0, 1}}));
}

}  // namespace
}  // namespace ridgewise
