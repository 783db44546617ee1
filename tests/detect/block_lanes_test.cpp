/*
 * Checks that the lane routines give, for kLaneCount windows at once, the same DFT powers that
 * dft_powers gives for each window alone, bit for bit. Each size builds a stripe image, sets every
 * seventh pixel to i % 251 and pads it. It then prepares the lane planes and walks window rows 3
 * pixels apart, with lanes 8 pixels apart within each row. Every lane that still fits before the
 * right end is compared with the single-window result.
 */
#include "detect/block_lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "detect_fixtures.h"

namespace ridgewise {
namespace {

using testing::GreyImage;

// Every window the lanes cover gives dft_powers' powers bit for bit, on narrow
// and odd sizes too, where the windows reach nearly across the padded image,
// and on eight-bit bytes.
TEST(LaneDftPowers, EqualOneWindowAtATime)
{
    DftWaveTable waves;
    // Four waves over 24 samples, matching the 24 by 24 window grids built below.
    ASSERT_EQ(build_dft_waves(waves, params::kDftWaveCoefficients, 4, 24), 0);
    for (const auto& [width, height] : {std::pair{17, 17},
                                        {23, 40},
                                        {25, 30},
                                        {27, 26},
                                        {29, 33},
                                        {31, 19},
                                        {33, 19},
                                        {90, 37},
                                        {251, 26}}) {
        GreyImage image = testing::stripe_image(width, height, 3, 7.5);
        for (std::size_t i = 0; i < image.pixels.size(); i += 7)
            image.pixels[i] = static_cast<std::uint8_t>(i % 251);
        int pw = 0, ph = 0;
        // For width 29 the buffer is padded again from the raw bytes, whose set values reach 250,
        // so those planes cannot be six-bit.
        auto padded = testing::padded_six_bit(image, pw, ph);
        // Bytes above the six-bit levels take the lanes' wide sums.
        if (width == 29) pad_image(padded, pw, ph, image.pixels, width, height, 13, params::kPadValue);
        RotatedGridSet grids;
        ASSERT_EQ(
            build_rotated_grids(grids, width, height, 13, params::kGridStartAngle, 16, 24, 24, kOriginWindow),
            0);
        // The comparison only makes sense when the lanes apply to these tables, so a false result
        // stops this size.
        ASSERT_TRUE(lanes_fit(waves, grids));
        LanePlanes planes;
        ASSERT_EQ(prepare_lane_planes(planes, padded, pw, ph, 13, grids), 0);
        // Only the re-padded width 29 carries eight-bit bytes; the other sizes stay within six
        // bits.
        EXPECT_EQ(planes.six_bit, width != 29);
        // last_x and last_y are the last window origins that may be used; origins start at 13, the
        // first image pixel.
        const int last_x = pw - 13 - params::kWindowEndMargin;
        const int last_y = ph - 13 - params::kWindowEndMargin;
        std::array<PowerMatrix, kLaneCount> lanes{};
        std::vector<int> row_sums;
        for (int wy = 13; wy <= last_y; wy += 3)
            for (int first = 0; 13 + 8 * first <= last_x; first += kLaneCount) {
                lane_dft_powers(lanes, planes, wy, first, waves);
                // The last group can run past last_x, so lanes whose window would start after it
                // are left out of the comparison.
                for (int l = 0; l < kLaneCount && 13 + 8 * (first + l) <= last_x; ++l) {
                    PowerMatrix expected{};
                    ASSERT_EQ(dft_powers(expected, row_sums, padded, wy * pw + 13 + 8 * (first + l), pw, ph,
                                         waves, grids),
                              0);
                    ASSERT_EQ(lanes[static_cast<std::size_t>(l)], expected)
                        << width << "x" << height << " row " << wy << " lane " << first + l;
                }
            }
    }
}

}  // namespace
}  // namespace ridgewise
