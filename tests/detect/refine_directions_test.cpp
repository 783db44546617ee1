/*
 * Tests the refinement of block direction maps. Covered are the consistency test and the neighbour
 * mean it uses, the outward removal of inconsistent blocks checked against a plain reference,
 * smoothing, distance-weighted filling of invalid blocks, clearing of margin blocks, and closing
 * of the low-flow map. Maps are small grids built by fixtures, where -1 marks an invalid block.
 */
#include "detect/refine_directions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "block_map_fixtures.h"
#include "detect/geometry.h"
#include "detect/parameters.h"

namespace ridgewise {
namespace {

using testing::filled_map;
using testing::Map;
using testing::map_of;
using testing::set_ring;

DirectionTable table16()
{
    DirectionTable table;
    // A table for 16 directions, matching the direction range used throughout the maps here.
    build_direction_table(table, 16);
    return table;
}

TEST(Consistency, FarFromMeanTooFewNeighboursOrCancelling)
{
    const DirectionTable table = table16();
    Map map = filled_map(3, 3, 4);
    map.at(1, 1) = 0;
    EXPECT_EQ(test_block_consistency(map.values, 1, 1, 3, 3, table), kFarFromNeighbourMean);  // 4 > 3
    map = filled_map(3, 3, 13);
    map.at(1, 1) = 0;
    EXPECT_EQ(test_block_consistency(map.values, 1, 1, 3, 3, table), kBlockConsistent);  // circular 3

    map = filled_map(3, 3, -1);
    map.at(1, 1) = 0;
    map.at(0, 0) = 0;
    map.at(2, 2) = 0;
    // Only two neighbours are valid, too few for a judgement.
    EXPECT_EQ(test_block_consistency(map.values, 1, 1, 3, 3, table), kTooFewValidNeighbours);
    // Directions 0, 8, 0, 8 cancel: too weak to judge, so the block stays.
    set_ring(map, 1, 1, {0, 8, 0, 8, -1, -1, -1, -1});
    map.at(1, 1) = 5;
    EXPECT_EQ(test_block_consistency(map.values, 1, 1, 3, 3, table), kBlockConsistent);
}

TEST(NeighbourAverage, MeanOfDoubledAnglesWrapsAroundZero)
{
    const DirectionTable table = table16();
    Map map = filled_map(3, 3, -1);
    // Four neighbours at 15 and four at 1 straddle 0. Averaging doubled angles gives 0 rather than
    // the numeric mean 8.
    set_ring(map, 1, 1, {15, 15, 15, 15, 1, 1, 1, 1});
    int mean = -2, n = 0;
    double strength = 0.0;
    neighbour_average_direction(mean, strength, n, map.values, 1, 1, 3, 3, table);
    EXPECT_EQ(mean, 0);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(strength, truncate_precision(0.92388916015625 * 0.92388916015625));

    map = filled_map(3, 3, -1);
    neighbour_average_direction(mean, strength, n, map.values, 1, 1, 3, 3, table);
    // With no valid neighbours, the mean is -1, the strength 0 and the count 0.
    EXPECT_EQ(mean, -1);
    EXPECT_EQ(strength, 0.0);
    EXPECT_EQ(n, 0);
}

TEST(RemoveInconsistent, IsolatedAndOddBlocksGoOutwardFromTheCentre)
{
    const DirectionTable table = table16();
    Map single = map_of({{6}});
    // A lone block has no neighbours at all, so it is removed.
    remove_inconsistent_directions(single.values, 1, 1, table);
    EXPECT_EQ(single.values, std::vector<int>{-1});

    Map map = filled_map(7, 6, 3);
    map.at(0, 5) = -1;
    map.at(6, 0) = 11;  // corner with 3 valid neighbours far from it
    map.at(3, 2) = 9;   // off by 6 from its neighbours
    Map isolated = filled_map(7, 6, -1);
    isolated.at(5, 4) = 3;
    isolated.at(4, 4) = 3;
    isolated.at(4, 3) = 3;  // each has 2 valid neighbours
    remove_inconsistent_directions(map.values, 7, 6, table);
    remove_inconsistent_directions(isolated.values, 7, 6, table);
    Map expected = filled_map(7, 6, 3);
    expected.at(0, 5) = -1;
    expected.at(6, 0) = -1;
    expected.at(3, 2) = -1;
    EXPECT_EQ(map.values, expected.values);
    EXPECT_EQ(isolated.values, filled_map(7, 6, -1).values);
}

// The plain passes: every block with a direction tested on every pass.
void remove_inconsistent_plainly(std::vector<int>& direction, int mw, int mh, const DirectionTable& table)
{
    // Tests one block and reports 1 if it was removed. Blocks already at -1 are skipped and never
    // count as a removal.
    const auto test = [&](int x, int y) {
        int& d = direction[static_cast<std::size_t>(y * mw + x)];
        if (d == -1 || test_block_consistency(direction, x, y, mw, mh, table) == kBlockConsistent) return 0;
        d = -1;
        return 1;
    };
    // removed starts at 1 so the first pass runs. Passes repeat until a full pass removes nothing.
    for (int removed = 1; removed > 0;) {
        const int cx = mw / 2, cy = mh / 2;
        // The centre block is tested first, then rings of growing radius outward. Each side of a
        // ring is clamped to the map, so rings partly outside the map still visit their inside
        // blocks.
        removed = test(cx, cy);
        for (int l = cx - 1, t = cy - 1, r = cx + 1, b = cy + 1; l >= 0 || r < mw || t >= 0 || b < mh;
             --l, --t, ++r, ++b) {
            if (t >= 0)
                for (int x = std::max(l, 0); x <= std::min(r - 1, mw - 1); ++x) removed += test(x, t);
            if (r < mw)
                for (int y = std::max(t, 0); y <= std::min(b - 1, mh - 1); ++y) removed += test(r, y);
            if (b < mh)
                for (int x = std::min(r, mw - 1); x >= std::max(l - 1, 0); --x) removed += test(x, b);
            if (l >= 0)
                for (int y = std::min(b, mh - 1); y >= std::max(t - 1, 0); --y) removed += test(l, y);
        }
    }
}

// Blocks are tested again only when a neighbour went; removals cascade over
// several passes on these noisy maps, and the result is the plain passes'.
TEST(RemoveInconsistent, RetestingOnlyChangedNeighbourhoodsEqualsTestingAll)
{
    const DirectionTable table = table16();
    // A fixed seed and a linear congruential step make every run produce the same noisy maps.
    unsigned state = 12345;
    const auto next = [&state] {
        state = state * 1103515245U + 12345U;
        return static_cast<int>((state >> 16) & 0x7fff);
    };
    for (const auto& [mw, mh] : {std::pair{1, 1}, {2, 9}, {7, 6}, {13, 11}, {40, 33}, {64, 3}})
        for (int noise = 1; noise <= 6; ++noise) {
            Map map = filled_map(mw, mh, -1);
            for (int y = 0; y < mh; ++y)
                for (int x = 0; x < mw; ++x)
                    map.at(x, y) = next() % 8 < noise ? next() % 17 - 1 : (x + y) / 5 % 16;
            Map plain = map;
            remove_inconsistent_directions(map.values, mw, mh, table);
            remove_inconsistent_plainly(plain.values, mw, mh, table);
            EXPECT_EQ(map.values, plain.values) << mw << "x" << mh << " noise " << noise;
        }
}

TEST(Smooth, FillsOnlyWithSevenValidNeighboursAndSkipsLowContrast)
{
    const DirectionTable table = table16();
    Map map = filled_map(3, 3, -1);
    const Map no_contrast = filled_map(3, 3, 0);
    // Seven valid neighbours around an invalid centre.
    set_ring(map, 1, 1, {15, 15, 15, 15, 1, 1, 1, -1});
    Map six = map;
    // Invalidating one more neighbour leaves six, too few to fill the centre.
    six.at(1, 0) = -1;
    // Smoothing is in place and row-major; look only at the centre block.
    Map seven_low = map;
    Map lc = no_contrast;
    // Marks only the centre block as low contrast.
    lc.at(1, 1) = 1;
    smooth_directions(map.values, no_contrast.values, 3, 3, table);
    smooth_directions(six.values, no_contrast.values, 3, 3, table);
    smooth_directions(seven_low.values, lc.values, 3, 3, table);
    // The centre is filled with the wrapped mean 0 of the 15s and 1s.
    EXPECT_EQ(map.at(1, 1), 0);
    EXPECT_EQ(six.at(1, 1), -1);
    EXPECT_EQ(seven_low.at(1, 1), -1);

    // A valid block takes the mean of 3 valid neighbours.
    Map valid = filled_map(3, 3, -1);
    valid.at(1, 1) = 9;
    // Three valid neighbours at 2 pull the valid centre at 9 to 2.
    set_ring(valid, 1, 1, {2, 2, 2, -1, -1, -1, -1, -1});
    smooth_directions(valid.values, no_contrast.values, 3, 3, table);
    EXPECT_EQ(valid.at(1, 1), 2);
}

TEST(FillInvalid, WeightsByDistanceAndAveragesDirectionNumbers)
{
    Map map = filled_map(9, 9, -1);
    const Map no_contrast = filled_map(9, 9, 0);
    map.at(3, 0) = 4;   // north, 2 away: weight 6 of 8
    map.at(3, 8) = 12;  // south, 6 away: weight 2 of 8
    Map lone = map;
    lone.at(3, 8) = -1;
    ASSERT_EQ(fill_invalid_directions(map.values, no_contrast.values, 9, 9), 0);
    EXPECT_EQ(map.at(3, 2), 6);  // 4 * 0.75 + 12 * 0.25
    ASSERT_EQ(fill_invalid_directions(lone.values, no_contrast.values, 9, 9), 0);
    EXPECT_EQ(lone.at(3, 2), -1);  // one source is not enough

    Map wrap = filled_map(5, 1, -1);
    wrap.at(0, 0) = 15;
    wrap.at(4, 0) = 1;
    ASSERT_EQ(fill_invalid_directions(wrap.values, filled_map(5, 1, 0).values, 5, 1), 0);
    EXPECT_EQ(wrap.at(2, 0), 8);  // numbers, not angles

    // A low-contrast block hides the source behind it, and is itself not filled.
    Map blocked = filled_map(5, 1, -1);
    blocked.at(0, 0) = 3;
    blocked.at(4, 0) = 5;
    Map lc = filled_map(5, 1, 0);
    // Block 3 is low contrast, so the source at column 4 is hidden from blocks 1 and 2. With only
    // one source left they stay -1.
    lc.at(3, 0) = 1;
    ASSERT_EQ(fill_invalid_directions(blocked.values, lc.values, 5, 1), 0);
    EXPECT_EQ(blocked.values, (std::vector<int>{3, -1, -1, -1, 5}));
}

TEST(FillInvalid, SearchesReadTheMapBeforeTheStep)
{
    Map map = map_of({{2, -1, -1, -1, 6}});
    ASSERT_EQ(fill_invalid_directions(map.values, filled_map(5, 1, 0).values, 5, 1), 0);
    // Weights 3:1, 2:2 and 1:3 from the same two sources.
    EXPECT_EQ(map.values, (std::vector<int>{2, 3, 4, 5, 6}));
}

TEST(MarginBlocks, OutermostRingOnAnyShape)
{
    // Includes shapes one block wide or tall, where every block lies on the margin.
    for (const auto& [mw, mh] : {std::pair{1, 1}, {2, 3}, {1, 4}, {5, 4}}) {
        Map map = filled_map(mw, mh, 7);
        clear_margin_blocks(map.values, mw, mh, -1);
        for (int y = 0; y < mh; ++y)
            for (int x = 0; x < mw; ++x) {
                const bool margin = x == 0 || y == 0 || x == mw - 1 || y == mh - 1;
                EXPECT_EQ(map.at(x, y), margin ? -1 : 7) << mw << "x" << mh << " at " << x << "," << y;
            }
    }
}

TEST(CloseLowFlow, FillsEnclosedGapsAndNeverClearsAFlag)
{
    Map isolated = filled_map(7, 7, 0);
    isolated.at(3, 3) = 1;
    ASSERT_EQ(close_low_flow_map(isolated.values, 7, 7), 0);
    Map expected = filled_map(7, 7, 0);
    expected.at(3, 3) = 1;
    // A lone flagged block is kept and nothing around it is flagged.
    EXPECT_EQ(isolated.values, expected.values);

    Map cross = filled_map(7, 7, 0);
    set_ring(cross, 3, 3, {0, 1, 0, 1, 0, 1, 0, 1});
    ASSERT_EQ(close_low_flow_map(cross.values, 7, 7), 0);
    Map plus = filled_map(7, 7, 0);
    set_ring(plus, 3, 3, {0, 1, 0, 1, 0, 1, 0, 1});
    plus.at(3, 3) = 1;
    // The only change is the centre block, which was enclosed by flagged neighbours.
    EXPECT_EQ(cross.values, plus.values);

    Map line = map_of({{0, 0, 0, 0, 0, 0, 0, 0, 0},
                       {0, 0, 0, 0, 0, 0, 0, 0, 0},
                       {0, 1, 1, 1, 0, 1, 1, 1, 0},
                       {0, 0, 0, 0, 0, 0, 0, 0, 0},
                       {0, 0, 0, 0, 0, 0, 0, 0, 0}});
    ASSERT_EQ(close_low_flow_map(line.values, 9, 5), 0);
    // The gap at column 4 has unflagged blocks above and below it, so it is not filled.
    EXPECT_EQ(line.at(4, 2), 0);
}

}  // namespace
}  // namespace ridgewise
