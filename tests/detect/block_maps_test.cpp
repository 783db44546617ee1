/*
 * Tests the block-map stage in the order it runs: block origins and size checks, window clamping,
 * the low-contrast test, DFT powers, statistics and direction choice, then the whole maps. Images
 * are padded by 13 pixels on each side and divided into 8-pixel blocks, each read through a 24 by
 * 24 window. The stage uses 16 directions and 4 waves. Hand-built power matrices pin the
 * thresholds of the direction choice. Plain readings written here check the DFT powers and the
 * banded, threaded initial_maps block by block.
 */
#include "detect/block_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "detect_fixtures.h"

namespace ridgewise {
namespace {

using testing::GreyImage;

TEST(BlockOrigins, HundredPixelImageShiftsTheLastBlocks)
{
    std::vector<int> offsets;
    int mw = 0, mh = 0;
    // 100 pixels give (100 + 7) / 8 = 13 blocks per side; offsets index the padded 126-wide
    // buffer, so block (0, 0) is 13 * 126 + 13 = 1651 and the next block is 8 further on.
    ASSERT_EQ(block_origins(offsets, mw, mh, 100, 100, 13, 8), 0);
    EXPECT_EQ(mw, 13);
    EXPECT_EQ(mh, 13);
    EXPECT_EQ(offsets[0], 1651);
    EXPECT_EQ(offsets[1], 1659);
    // The last block would start at 96 and run past 100, so it moves back to 92: 1651 + 92 = 1743,
    // and row 92 gives (13 + 92) * 126 + 13 = 13243.
    EXPECT_EQ(offsets[12], 1743);        // column 92, overlapping the block at 88
    EXPECT_EQ(offsets[12 * 13], 13243);  // row 92
}

TEST(BlockOrigins, OneBlockAtEightPixelsAndRefusalBelow)
{
    std::vector<int> offsets{42};
    int mw = -1, mh = -1;
    ASSERT_EQ(block_origins(offsets, mw, mh, 8, 8, 13, 8), 0);
    EXPECT_EQ(mw, 1);
    EXPECT_EQ(mh, 1);
    // An 8 by 8 image padded to 34 wide has its single block at the first image pixel.
    EXPECT_EQ(offsets, std::vector<int>{13 * 34 + 13});

    offsets = {42};
    EXPECT_EQ(block_origins(offsets, mw, mh, 7, 8, 13, 8), kImageTooSmall);
    EXPECT_EQ(block_origins(offsets, mw, mh, 8, 7, 13, 8), kImageTooSmall);
    // A refused call leaves offsets, mw and mh as they were.
    EXPECT_EQ(offsets, std::vector<int>{42});
    EXPECT_EQ(mw, 1);
}

TEST(ImageSize, RefusesBelowOneBlockAndBelowTheWindowReach)
{
    struct Case {
        int iw, ih, status;
    };
    // Below 8 pixels there is no whole block, and 8 through 16 hold blocks but not the window
    // reach; 17 is the smallest side accepted.
    for (const Case c : {Case{7, 100, kImageTooSmall}, Case{100, 7, kImageTooSmall},
                         Case{8, 8, kImageBelowWindowReach}, Case{16, 100, kImageBelowWindowReach},
                         Case{100, 16, kImageBelowWindowReach}, Case{17, 17, 0}, Case{24, 300, 0}})
        EXPECT_EQ(check_image_size(c.iw, c.ih), c.status) << c.iw << " x " << c.ih;
}

TEST(WindowOrigin, ClampedInsideTheImage)
{
    std::vector<int> offsets;
    int mw = 0, mh = 0;
    // Windows start 8 pixels up and left of their block and are then clamped so that all 24 by 24
    // pixels lie within the image.
    ASSERT_EQ(block_origins(offsets, mw, mh, 100, 100, 13, 8), 0);
    // (5, 5) would start in the padding: clamped to the image's first pixel.
    EXPECT_EQ(clamped_window_origin(offsets[0], 126, 126, 13), 13 * 126 + 13);
    // (97, 97) clamped to (88, 88): image columns 75..98, never the last one.
    EXPECT_EQ(clamped_window_origin(offsets[12 * 13 + 12], 126, 126, 13), 88 * 126 + 88);
    // A block in the middle keeps its window 8 pixels up and left.
    EXPECT_EQ(clamped_window_origin(offsets[5 * 13 + 5], 126, 126, 13), (13 + 40 - 8) * 126 + 13 + 40 - 8);
}

// A 24 x 24 window at the origin of a 30-pixel-wide buffer, filled with
// `background` except for runs of the given levels.
int low_contrast_of(int background, std::vector<std::pair<int, int>> runs)
{
    // A 24 by 24 window holds 576 levels; the runs fill it in row order from the top left, and the
    // rest stays background.
    std::vector<std::uint8_t> image(30 * 30, static_cast<std::uint8_t>(background));
    int i = 0;
    for (const auto& [count, level] : runs)
        for (int k = 0; k < count; ++k, ++i) image[(i / 24) * 30 + i % 24] = static_cast<std::uint8_t>(level);
    return window_is_low_contrast(0, 24, image, 30, 30);
}

TEST(LowContrast, SpreadBetweenThe58thDarkestAndBrightestLevels)
{
    // The window counts as low contrast when its 58th darkest and 58th brightest levels differ by
    // 4 or less; a flat window differs by 0.
    EXPECT_EQ(low_contrast_of(20, {}), 1);
    EXPECT_EQ(low_contrast_of(12, {{58, 10}, {58, 15}}), 0);  // spread 5
    EXPECT_EQ(low_contrast_of(12, {{58, 10}, {58, 14}}), 1);  // spread 4
    // 57 dark pixels are not enough to move the low level off the background.
    EXPECT_EQ(low_contrast_of(12, {{57, 0}, {57, 63}}), 1);
    // 58 pixels at 0 make the 58th darkest level 0, while the 58th brightest is still the
    // background 12, a spread of 12.
    EXPECT_EQ(low_contrast_of(12, {{58, 0}, {57, 63}}), 0);
}

// One wave's 16 powers on an otherwise zero matrix.
void set_wave(PowerMatrix& power, int wave, std::vector<double> values)
{
    for (int d = 0; d < 16; ++d) power[wave][d] = values[d];
}

std::vector<double> peaked(int peak, double height, double floor)
{
    std::vector<double> values(16, floor);
    values[peak] = height;
    return values;
}

TEST(DirectionChoice, PrimaryTakesTheStrongestPassingWave)
{
    PowerMatrix power{};
    set_wave(power, 1, peaked(3, 1e6, 1e4));
    set_wave(power, 2, peaked(5, 5e5, 1e4));
    PowerStatistics stats;
    // The statistics cover waves 1 to 3, stored at indices 0 to 2, so index 0 here is wave 1.
    ASSERT_EQ(power_statistics(stats, power, 1, 4, 16), 0);
    EXPECT_EQ(stats.order, (std::array<int, 3>{0, 1, 2}));
    EXPECT_EQ(stats.directions[0], 3);
    // Normalised power is the peak over the wave's mean: 1e6 / ((1e6 + 15 * 1e4) / 16), about
    // 13.9.
    EXPECT_DOUBLE_EQ(stats.normalised[0], 1e6 / (1.15e6 / 16));
    EXPECT_EQ(primary_direction(power, stats, 3), 3);

    // Too much first-wave power in direction 3: the next wave in the order decides.
    power[0][3] = 5e7;
    EXPECT_EQ(primary_direction(power, stats, 3), 3);
    // Wave 0's power at the chosen direction may reach 5e7 but not pass it; one more rejects wave
    // 1, and wave 2 gives its own direction 5.
    power[0][3] = 50000001;
    EXPECT_EQ(primary_direction(power, stats, 3), 5);
    power[0][5] = 50000001;
    // Wave 2 is blocked the same way and wave 3 is all zero, so no wave passes.
    EXPECT_EQ(primary_direction(power, stats, 3), -1);
}

TEST(DirectionChoice, StatisticsTiesKeepTheLowerDirectionAndWave)
{
    PowerMatrix power{};
    set_wave(power, 2, peaked(7, 1e6, 1e4));
    set_wave(power, 3, peaked(7, 1e6, 1e4));
    // Waves 2 and 3 share the peak 1e6 at direction 7; wave 3's equal peak at 9 does not displace
    // 7, and the order puts wave 2 before wave 3 and the all-zero wave 1 last.
    power[3][9] = 1e6;
    PowerStatistics stats;
    ASSERT_EQ(power_statistics(stats, power, 1, 4, 16), 0);
    EXPECT_EQ(stats.directions[2], 7);
    EXPECT_EQ(stats.order, (std::array<int, 3>{1, 2, 0}));
    // An all-zero wave normalises against the floor of 10, not zero.
    EXPECT_EQ(stats.normalised[0], 0.0);
}

TEST(DirectionChoice, PrimaryNeedsPeakAndNormalisedPowerStrictlyAbove)
{
    PowerMatrix power{};
    // Wave 1 has 100000 at direction 2 and zero elsewhere, a normalised power of 16, so only the
    // peak test can refuse it.
    set_wave(power, 1, peaked(2, 100000, 0));
    PowerStatistics stats;
    power_statistics(stats, power, 1, 4, 16);
    EXPECT_EQ(primary_direction(power, stats, 3), -1);  // peak not above 100000
    power[1][2] = 100001;
    power_statistics(stats, power, 1, 4, 16);
    EXPECT_EQ(primary_direction(power, stats, 3), 2);
    // Flat powers: normalised exactly 1.
    set_wave(power, 1, std::vector<double>(16, 2e5));
    power_statistics(stats, power, 1, 4, 16);
    // A peak of 2e5 passes the peak test, so this refusal comes from the normalised power.
    EXPECT_EQ(primary_direction(power, stats, 3), -1);
}

// Peak 1e6 at direction 6 with normalised power 3 (too weak for a primary) and
// the given powers at the side directions 4 and 8.
PowerMatrix fork_matrix(double left, double right)
{
    std::vector<double> values(16, 0.0);
    values[6] = 1e6;
    values[4] = left;
    values[8] = right;
    // Spreads the remaining power over the other 13 directions so that all 16 sum to 16e6 / 3; the
    // mean is then 1e6 / 3, and the peak's normalised power is exactly 3.
    const double rest = (16e6 / 3 - 1e6 - left - right) / 13;
    for (int d = 0; d < 16; ++d)
        if (d != 4 && d != 6 && d != 8) values[d] = rest;
    PowerMatrix power{};
    set_wave(power, 2, values);
    return power;
}

TEST(DirectionChoice, ForkNeedsExactlyOneStrongShoulder)
{
    struct Case {
        double left, right;
        int expected;
    };
    for (const Case c :
         {Case{8e5, 1e5, 6}, Case{1e5, 8e5, 6}, Case{8e5, 8e5, -1}, Case{1e5, 1e5, -1}, Case{7e5, 1e5, -1}}) {
        const PowerMatrix power = fork_matrix(c.left, c.right);
        PowerStatistics stats;
        power_statistics(stats, power, 1, 4, 16);
        // Only wave 2 has power, so it leads the order as index 1.
        ASSERT_EQ(stats.order[0], 1);
        ASSERT_NEAR(stats.normalised[1], 3.0, 1e-9);
        EXPECT_EQ(primary_direction(power, stats, 3), -1);
        EXPECT_EQ(fork_direction(power, stats, 3), c.expected) << c.left << " " << c.right;
    }
}

TEST(DirectionChoice, ForkThresholdIsTheDoubleJustBelow285)
{
    PowerMatrix power{};
    power[1][4] = 1e6;
    power[1][2] = 8e5;
    PowerStatistics stats;
    stats.order = {0, 1, 2};
    stats.maxima[0] = 1e6;
    stats.directions[0] = 4;
    // With a peak of 1e6 at 4 and a shoulder of 8e5 at 2, only the normalised power varies:
    // 2.8499999999999996 forks, and the next smaller double does not.
    stats.normalised[0] = 2.8499999999999996;
    EXPECT_EQ(fork_direction(power, stats, 3), 4);
    stats.normalised[0] = std::nextafter(2.8499999999999996, 0.0);
    EXPECT_EQ(fork_direction(power, stats, 3), -1);
    stats.normalised[0] = 3.0;
    // Normalised 3 would fork, but wave 0 above 5e7 at the peak direction refuses the fork as it
    // refuses a primary.
    power[0][4] = 50000001;
    EXPECT_EQ(fork_direction(power, stats, 3), -1);
}

// Tables shared by the map tests: 16 directions, 4 waves of 24 samples, and 24 by 24 window grids
// for the padded width.
struct MapTables {
    DirectionTable directions;
    DftWaveTable waves;
    RotatedGridSet grids;
};

MapTables map_tables(int iw)
{
    MapTables t;
    build_direction_table(t.directions, 16);
    build_dft_waves(t.waves, params::kDftWaveCoefficients, 4, 24);
    build_rotated_grids(t.grids, iw, 0, 13, params::kGridStartAngle, 16, 24, 24, kOriginWindow);
    return t;
}

BlockMaps block_maps_of(const GreyImage& image)
{
    int pw = 0, ph = 0;
    const auto padded = testing::padded_six_bit(image, pw, ph);
    const MapTables t = map_tables(image.width);
    BlockMaps maps;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // a failure still fails the test.
    EXPECT_EQ(make_block_maps(maps, padded, pw, ph, t.directions, t.waves, t.grids), 0);
    return maps;
}

TEST(BlockMaps, StripesGiveTheirDirectionToInnerBlocks)
{
    for (const int direction : {0, 3, 8, 12}) {
        const BlockMaps maps = block_maps_of(testing::stripe_image(120, 104, direction, 9.0));
        // 120 by 104 pixels give 15 by 13 blocks.
        ASSERT_EQ(maps.mw, 15);
        ASSERT_EQ(maps.mh, 13);
        for (int by = 0; by < maps.mh; ++by)
            for (int bx = 0; bx < maps.mw; ++bx) {
                const int i = by * maps.mw + bx;
                // The outer ring of blocks stays at -1, while every inner block takes the stripe
                // direction and no flag.
                const bool margin = bx == 0 || by == 0 || bx == maps.mw - 1 || by == maps.mh - 1;
                EXPECT_EQ(maps.direction[i], margin ? -1 : direction) << bx << "," << by;
                EXPECT_EQ(maps.low_contrast[i], 0);
                EXPECT_EQ(maps.low_flow[i], 0);
                EXPECT_EQ(maps.high_curvature[i], 0);
            }
    }
}

TEST(BlockMaps, UniformImageIsLowContrastEverywhere)
{
    const BlockMaps maps = block_maps_of(testing::uniform_image(64, 40, 200));
    // 64 by 40 pixels give 8 by 5 blocks, every one with no direction and neither low flow nor
    // high curvature.
    EXPECT_EQ(maps.direction, std::vector<int>(8 * 5, -1));
    EXPECT_EQ(maps.low_contrast, std::vector<int>(8 * 5, 1));
    EXPECT_EQ(maps.low_flow, std::vector<int>(8 * 5, 0));
    EXPECT_EQ(maps.high_curvature, std::vector<int>(8 * 5, 0));
}

TEST(BlockMaps, RefusesGridsThatAreNotSquareAndSmallImages)
{
    const GreyImage image = testing::uniform_image(40, 40, 100);
    int pw = 0, ph = 0;
    const auto padded = testing::padded_six_bit(image, pw, ph);
    MapTables t = map_tables(40);
    BlockMaps maps;
    maps.mw = 77;
    // A 24 by 23 grid fails the squareness check.
    t.grids.grid_height = 23;
    EXPECT_EQ(make_block_maps(maps, padded, pw, ph, t.directions, t.waves, t.grids),
              kBlockMapsGridsNotSquare);
    t = map_tables(40);
    // The same buffer read as a 16-pixel-wide image would overrun the padding.
    EXPECT_EQ(make_block_maps(maps, padded, 16 + 26, ph, t.directions, t.waves, t.grids),
              kImageBelowWindowReach);
    // maps keeps its earlier mw of 77 through both refusals.
    EXPECT_EQ(maps.mw, 77);
}

// The plain reading: row sums through the grid, then each wave's sums in order.
PowerMatrix reference_dft_powers(const std::vector<std::uint8_t>& padded, int origin, const MapTables& t)
{
    PowerMatrix power{};
    const int n = t.grids.grid_width;
    // For each direction, sum each of the 24 grid rows, then correlate the row sums with each
    // wave's cosine and sine; the power is c * c + s * s.
    for (int d = 0; d < 16; ++d) {
        std::vector<int> rows(n);
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j) rows[k] += padded[origin + t.grids.grids[d][k * n + j]];
        for (int w = 0; w < 4; ++w) {
            double c = 0.0, s = 0.0;
            for (int k = 0; k < n; ++k) {
                c += rows[k] * t.waves.waves[w].cos[k];
                s += rows[k] * t.waves.waves[w].sin[k];
            }
            power[w][d] = c * c + s * s;
        }
    }
    return power;
}

TEST(DftPowers, MatchThePlainReadingBitForBit)
{
    std::mt19937 random(4242);
    const int iw = 90, ih = 70, pw = iw + 26, ph = ih + 26;
    const MapTables t = map_tables(iw);
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(pw) * ph);
    for (int trial = 0; trial < 20; ++trial) {
        // Random 6-bit noise over a random stripe field, so that powers vary widely.
        const auto stripes =
            testing::stripe_image(pw, ph, static_cast<int>(random() % 16), 6.0 + random() % 8);
        for (std::size_t i = 0; i < padded.size(); ++i)
            padded[i] = static_cast<std::uint8_t>((stripes.pixels[i] >> 2) / 2 + random() % 32);
        // x runs from 13 to 13 + iw - 25, so the 24-pixel window ends inside the image; y
        // likewise.
        const int x = 13 + static_cast<int>(random() % (iw - 24));
        const int y = 13 + static_cast<int>(random() % (ih - 24));
        PowerMatrix power{};
        std::vector<int> row_sums;
        ASSERT_EQ(dft_powers(power, row_sums, padded, y * pw + x, pw, ph, t.waves, t.grids), 0);
        const PowerMatrix expected = reference_dft_powers(padded, y * pw + x, t);
        // Exact equality: the fast path must round exactly as the plain reading does.
        for (int w = 0; w < 4; ++w)
            for (int d = 0; d < 16; ++d) ASSERT_EQ(power[w][d], expected[w][d]) << w << "," << d;
        // The single-wave routine agrees as well.
        std::vector<int> rows(24);
        // sum_grid_rows and wave_power compute one direction (5) and one wave (2) of the same
        // matrix.
        sum_grid_rows(rows, padded.data() + y * pw + x, t.grids.grids[5], 24);
        double single = 0.0;
        wave_power(single, rows, t.waves.waves[2], 24);
        EXPECT_EQ(single, expected[2][5]);
    }
}

// Unrefined maps of a real or generated print: every block is exactly one of
// low contrast, directed or low flow.
TEST(InitialMaps, EveryBlockIsLowContrastDirectedOrLowFlow)
{
    GreyImage image = testing::stripe_image(160, 160, 5, 8.5);
    // Flatten one corner and scramble another so that all three kinds appear.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            image.pixels[y * 160 + x] = 90;
            image.pixels[(y + 100) * 160 + x + 100] =
                static_cast<std::uint8_t>((x * 7919 + y * 104729) % 251);
        }
    int pw = 0, ph = 0;
    const auto padded = testing::padded_six_bit(image, pw, ph);
    const MapTables t = map_tables(160);
    std::vector<int> offsets;
    int mw = 0, mh = 0;
    ASSERT_EQ(block_origins(offsets, mw, mh, 160, 160, 13, 8), 0);
    DirectionMap direction;
    LowContrastMap low_contrast;
    LowFlowMap low_flow;
    ASSERT_EQ(
        initial_maps(direction, low_contrast, low_flow, offsets, mw, mh, padded, pw, ph, t.waves, t.grids),
        0);
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < mw * mh; ++i) {
        // Exactly one of the three marks holds for each block.
        EXPECT_EQ(low_contrast[i] + (direction[i] >= 0 ? 1 : 0) + low_flow[i], 1) << i;
        // Counted as low contrast first, then directed, then low flow.
        ++counts[low_contrast[i] ? 0 : direction[i] >= 0 ? 1 : 2];
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
}

// Tall images span several bands of block rows, and their rows are split
// over threads: every block equals the plain reading of its own window
// (low-contrast histogram, else the plain DFT powers and the direction choice).
TEST(InitialMaps, BandsAndThreadsEqualThePlainReadingOfEachWindow)
{
    for (const auto& [iw, ih] : {std::pair{41, 1100}, {133, 530}}) {
        GreyImage image = testing::stripe_image(iw, ih, 3, 9.5);
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x) {
                auto& v = image.pixels[static_cast<std::size_t>(y) * iw + x];
                if (y % 300 < 60) v = 120;  // flat stretches: low contrast
                if (y % 300 > 250) v = static_cast<std::uint8_t>((x * 7919 + y * 104729) % 251);
            }
        int pw = 0, ph = 0;
        const auto padded = testing::padded_six_bit(image, pw, ph);
        const MapTables t = map_tables(iw);
        std::vector<int> offsets;
        int mw = 0, mh = 0;
        ASSERT_EQ(block_origins(offsets, mw, mh, iw, ih, 13, 8), 0);
        // The test needs more than 64 block rows: 1100 pixels high gives 138 and 530 gives 67.
        ASSERT_GT(mh, 64);
        DirectionMap expected_direction(offsets.size(), -1);
        LowContrastMap expected_contrast(offsets.size(), 0);
        LowFlowMap expected_flow(offsets.size(), 0);
        // The plain reading for each block: clamp the window, test contrast, otherwise compute DFT
        // powers and statistics, try the primary direction and then the fork, and mark low flow if
        // neither finds one.
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const int origin = clamped_window_origin(offsets[i], pw, ph, 13);
            const int low = window_is_low_contrast(origin, 24, padded, pw, ph);
            // A negative result is a failure, not a verdict.
            ASSERT_GE(low, 0);
            if (low == 1) {
                expected_contrast[i] = 1;
                continue;
            }
            const PowerMatrix power = reference_dft_powers(padded, origin, t);
            PowerStatistics stats;
            ASSERT_EQ(power_statistics(stats, power, 1, 4, 16), 0);
            int d = primary_direction(power, stats, 3);
            if (d == -1) d = fork_direction(power, stats, 3);
            if (d == -1)
                expected_flow[i] = 1;
            else
                expected_direction[i] = d;
        }
        // One thread and three threads must both reproduce the plain maps.
        for (const int threads : {1, 3}) {
            DirectionMap direction;
            LowContrastMap low_contrast;
            LowFlowMap low_flow;
            ASSERT_EQ(initial_maps(direction, low_contrast, low_flow, offsets, mw, mh, padded, pw, ph,
                                   t.waves, t.grids, threads),
                      0);
            EXPECT_EQ(direction, expected_direction) << iw << "x" << ih << " threads " << threads;
            EXPECT_EQ(low_contrast, expected_contrast) << iw << "x" << ih << " threads " << threads;
            EXPECT_EQ(low_flow, expected_flow) << iw << "x" << ih << " threads " << threads;
        }
        // Confirms that the image produced both low-contrast and directed blocks, so the
        // comparison covers more than one kind.
        EXPECT_GT(std::count(expected_contrast.begin(), expected_contrast.end(), 1), 0);
        EXPECT_GT(
            std::count_if(expected_direction.begin(), expected_direction.end(), [](int d) { return d >= 0; }),
            0);
    }
}

}  // namespace
}  // namespace ridgewise
