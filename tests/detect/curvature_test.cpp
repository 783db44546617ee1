/*
 * Tests the block-direction curvature measures on small maps where -1 marks an invalid block and
 * directions wrap modulo 16. It covers vorticity summed around a block's eight-neighbour ring, and
 * the largest circular difference to a valid neighbour. It also covers counting valid neighbours
 * and the high-curvature flags that high_curvature_map derives from these.
 */
#include "detect/curvature.h"

#include <gtest/gtest.h>

#include "block_map_fixtures.h"

namespace ridgewise {
namespace {

using testing::filled_map;
using testing::Map;
using testing::set_ring;

// Builds the whole flag map and reads one block, so each case also checks high_curvature_map end
// to end.
int flag_at(const Map& map, int x, int y)
{
    HighCurvatureMap flags;
    EXPECT_EQ(high_curvature_map(flags, map.values, map.mw, map.mh), 0);
    return flags[y * map.mw + x];
}

TEST(Vorticity, TurnsCountedClockwise)
{
    struct Case {
        std::initializer_list<int> ring;
        int vorticity;
        int flagged;
    };
    // Each ring lists the eight neighbours, and a step of +2 around them counts +1. For example,
    // 0, 2, ..., 14 and back to 0 gives 8, and the reverse ring gives -8.
    const Case cases[] = {
        {{0, 2, 4, 6, 8, 10, 12, 14}, 8, 1},
        {{14, 12, 10, 8, 6, 4, 2, 0}, -8, 0},
        {{0, 8, 0, 8, 0, 8, 0, 8}, 8, 1},  // a step of exactly 8 counts +1
        {{3, 3, 3, 3, 3, 3, 3, 3}, 0, 0},
        {{0, 1, 2, 3, 4, -1, 4, 4}, 3, 0},    // invalid or equal pairs do not count; 4 -> 0 is -1
        {{0, 2, 4, 6, 8, 10, -1, -1}, 5, 0},  // 6 valid neighbours are never enough
        {{0, 2, 4, 6, 8, 10, 12, -1}, 6, 1},
    };
    for (const Case& c : cases) {
        Map map = filled_map(5, 5, -1);
        set_ring(map, 2, 2, c.ring);
        EXPECT_EQ(block_vorticity(map.values, 2, 2, 5, 5, 16), c.vorticity);
        EXPECT_EQ(flag_at(map, 2, 2), c.flagged);
    }
}

TEST(Curvature, LargestDifferenceToAValidNeighbour)
{
    Map map = filled_map(5, 5, -1);
    map.at(2, 2) = 0;
    EXPECT_EQ(block_curvature(map.values, 2, 2, 5, 5, 16), -1);
    // 12 and 0 are 4 apart the short way round the 16 directions.
    map.at(3, 3) = 12;  // circular difference 4
    EXPECT_EQ(block_curvature(map.values, 2, 2, 5, 5, 16), 4);
    EXPECT_EQ(flag_at(map, 2, 2), 0);
    // A difference of 5 is flagged where 4 was not.
    map.at(1, 2) = 5;
    EXPECT_EQ(block_curvature(map.values, 2, 2, 5, 5, 16), 5);
    EXPECT_EQ(flag_at(map, 2, 2), 1);
}

TEST(Curvature, NeighboursOutsideTheMapAreInvalid)
{
    Map map = filled_map(3, 3, 7);
    EXPECT_EQ(count_valid_neighbours(map.values, 0, 0, 3, 3), 3);
    EXPECT_EQ(count_valid_neighbours(map.values, 1, 1, 3, 3), 8);
    map.at(0, 1) = -1;
    EXPECT_EQ(count_valid_neighbours(map.values, 1, 1, 3, 3), 7);
}

TEST(HighCurvatureMap, OutermostRingOfInvalidBlocksIsNeverFlagged)
{
    // A field turning by 2 at every block would flag its invalid blocks if
    // they had enough neighbours; margins have at most 5.
    Map map = filled_map(6, 6, -1);
    // Only the inner 4x4 blocks are valid, and each turns by 2 per block along x.
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 5; ++x) map.at(x, y) = (2 * x + 4 * y) % 16;
    HighCurvatureMap flags;
    ASSERT_EQ(high_curvature_map(flags, map.values, 6, 6), 0);
    // Checks the top row, the bottom row (indices 30..35), the left column and the right column.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(flags[i], 0);
        EXPECT_EQ(flags[30 + i], 0);
        EXPECT_EQ(flags[i * 6], 0);
        EXPECT_EQ(flags[i * 6 + 5], 0);
    }
}

}  // namespace
}  // namespace ridgewise
