/*
 * Tests for the detector's lookup tables: rotated grids of pixel offsets into a padded image, the
 * direction cos and sin table, the DFT wave table and the padding sizes. Each grid offset is
 * turned back into a (dx, dy) point through the padded row stride, so that expected grids can be
 * written as points.
 */
#include "detect/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "detect/parameters.h"

namespace ridgewise {
namespace {

// The padded row stride: 100 + 2 * 13 = 126 pixels.
constexpr int kStride = 126;  // iw 100 with pad 13

using Point = std::pair<int, int>;

// (dx, dy) of an offset in a padded image 126 pixels wide; dx lies in -5..120.
Point decode(int offset)
{
    // Adding 5 before dividing lets a dx down to -5 stay on its own row. Offset -1 gives floor(4 /
    // 126) = 0, so (-1, 0). Offset 125 gives floor(130 / 126) = 1, so (-1, 1).
    const int dy = static_cast<int>(std::floor((offset + 5) / static_cast<double>(kStride)));
    return {offset - dy * kStride, dy};
}

std::vector<Point> grid_row(const RotatedGridSet& set, int grid, int row)
{
    std::vector<Point> points;
    // Each grid stores grid_width offsets per row, row after row.
    for (int k = 0; k < set.grid_width; ++k)
        points.push_back(decode(set.grids[grid][row * set.grid_width + k]));
    return points;
}

RotatedGridSet binarize_grids()
{
    RotatedGridSet set;
    // 16 directions, 7-wide by 9-high grids, offsets measured from the grid centre.
    EXPECT_EQ(build_rotated_grids(set, 100, 100, 13, params::kGridStartAngle, 16, 7, 9, kOriginCentre), 0);
    return set;
}

RotatedGridSet dft_grids()
{
    RotatedGridSet set;
    // 16 directions, 24 x 24 windows, offsets measured from the window origin.
    EXPECT_EQ(build_rotated_grids(set, 100, 100, 13, params::kGridStartAngle, 16, 24, 24, kOriginWindow), 0);
    return set;
}

TEST(Padding, PipelinePadAndMinimumGridPads)
{
    EXPECT_EQ(max_padding(24, 8, 7, 9), 13);

    RotatedGridSet set;
    // A pad of -1 lets the builder choose one; both grid shapes get 5.
    ASSERT_EQ(build_rotated_grids(set, 100, 100, -1, params::kGridStartAngle, 16, 24, 24, kOriginWindow), 0);
    EXPECT_EQ(set.pad, 5);
    ASSERT_EQ(build_rotated_grids(set, 100, 100, -1, params::kGridStartAngle, 16, 7, 9, kOriginCentre), 0);
    EXPECT_EQ(set.pad, 5);
}

TEST(RotatedGrids, RefusesSmallPadAndUnknownModeWithoutWritingOutput)
{
    RotatedGridSet set;
    set.pad = 99;
    // A pad of 4 is below the 5 these grids need.
    EXPECT_EQ(build_rotated_grids(set, 100, 100, 4, params::kGridStartAngle, 16, 24, 24, kOriginWindow),
              kGridsPadTooSmall);
    // Origin mode 2 is neither kOriginCentre nor kOriginWindow.
    EXPECT_EQ(build_rotated_grids(set, 100, 100, 13, params::kGridStartAngle, 16, 7, 9, 2),
              kGridsBadOriginMode);
    // The failed calls left the preset pad and the empty grids untouched.
    EXPECT_EQ(set.pad, 99);
    EXPECT_TRUE(set.grids.empty());
}

TEST(DirectionTable, EntriesAreRoundedDoubledAngles)
{
    DirectionTable table;
    ASSERT_EQ(build_direction_table(table, 16), 0);
    ASSERT_EQ(table.count, 16);
    // With 16 entries, index 4 is a quarter turn, 8 a half turn and 12 three quarters.
    const std::vector<std::pair<int, Point>> axes{{0, {1, 0}}, {4, {0, 1}}, {8, {-1, 0}}, {12, {0, -1}}};
    for (const auto& [i, unit] : axes) {
        // Exactly, not nearly: the residues of cos(pi/2) and sin(pi) are rounded away.
        EXPECT_EQ(table.cos[i], unit.first) << i;
        EXPECT_EQ(table.sin[i], unit.second) << i;
    }
    // Entries 1 and 2 are near cos and sin of pi/8 and pi/4, rounded rather than the exact library
    // values.
    EXPECT_EQ(table.cos[1], 0.92388916015625);
    EXPECT_EQ(table.sin[1], 0.3826904296875);
    EXPECT_EQ(table.cos[2], 0.70709228515625);
    EXPECT_EQ(table.sin[2], 0.70709228515625);
}

TEST(DftWaves, WaveIHasIPlusOnePeriodsUnrounded)
{
    DftWaveTable table;
    ASSERT_EQ(build_dft_waves(table, params::kDftWaveCoefficients, 4, 24), 0);
    ASSERT_EQ(table.wave_count, 4);
    ASSERT_EQ(table.wave_length, 24);
    for (int i = 0; i < 4; ++i) {
        // Wave i has i + 1 periods over 24 samples, and its entries must equal std::cos and
        // std::sin exactly.
        const double f = (params::kTwoPi / 24) * (i + 1.0);
        for (int j = 0; j < 24; ++j) {
            EXPECT_EQ(table.waves[i].cos[j], std::cos(j * f));
            EXPECT_EQ(table.waves[i].sin[j], std::sin(j * f));
        }
    }
}

TEST(RotatedGrids, BinarizationGridsZeroFourAndEight)
{
    const RotatedGridSet set = binarize_grids();
    for (int iy = 0; iy < 9; ++iy) {
        std::vector<Point> vertical, horizontal;
        for (int k = 0; k < 7; ++k) {
            // Grid 0 row iy is the image column dx = 4 - iy, walked from dy -3 to 3. Grid 8 row iy
            // is image row dy = 4 - iy, walked from dx 3 down to -3.
            vertical.push_back({4 - iy, k - 3});
            horizontal.push_back({3 - k, 4 - iy});
        }
        EXPECT_EQ(grid_row(set, 0, iy), vertical) << "row " << iy;
        EXPECT_EQ(grid_row(set, 8, iy), horizontal) << "row " << iy;
    }
    // Grid 4, halfway between them, runs its middle row along a diagonal, repeating the rounded
    // steps (1, -1) and (-1, 1).
    EXPECT_EQ(grid_row(set, 4, 4),
              (std::vector<Point>{{2, -2}, {1, -1}, {1, -1}, {0, 0}, {-1, 1}, {-1, 1}, {-2, 2}}));
}

TEST(RotatedGrids, DftGridZeroReadsWindowColumnsRightToLeft)
{
    const RotatedGridSet set = dft_grids();
    for (int iy = 0; iy < 24; ++iy) {
        std::vector<Point> column;
        // Row iy reads window column 23 - iy from its top (dy 0) down to dy 23.
        for (int k = 0; k < 24; ++k) column.push_back({23 - iy, k});
        EXPECT_EQ(grid_row(set, 0, iy), column) << "row " << iy;
    }
}

TEST(RotatedGrids, OffsetsStayWithinThePadding)
{
    const auto reach = [](const RotatedGridSet& set) {
        int lo = 1000, hi = -1000;
        for (const auto& grid : set.grids)
            for (const int offset : grid) {
                const auto [dx, dy] = decode(offset);
                lo = std::min({lo, dx, dy});
                hi = std::max({hi, dx, dy});
            }
        return Point{lo, hi};
    };
    // Both grid sets reach 5 pixels before the origin, the same 5 the builder picks when asked to
    // choose the pad.
    EXPECT_EQ(reach(dft_grids()), (Point{-5, 28}));
    EXPECT_EQ(reach(binarize_grids()), (Point{-5, 5}));
}

}  // namespace
}  // namespace ridgewise
