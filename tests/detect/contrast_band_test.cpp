#include "detect/contrast_band.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "detect/block_maps.h"
#include "detect_fixtures.h"

namespace ridgewise {
namespace {

using testing::GreyImage;

// Flat patches beside striped ones, so that windows of both kinds and the
// levels near the percentile occur.
GreyImage patchy_image(int width, int height, std::mt19937& random)
{
    GreyImage image = testing::stripe_image(width, height, 5, 9.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto& v = image.pixels[static_cast<std::size_t>(y) * width + x];
            if ((x / 30 + y / 30) % 2 == 0) v = static_cast<std::uint8_t>(122 + random() % 12);
            if (random() % 29 == 0) v = static_cast<std::uint8_t>(random() % 256);
        }
    return image;
}

// Every window origin, on the raster or not, gets window_is_low_contrast's
// answer, on narrow and odd sizes and on bytes above the 6-bit levels.
TEST(ContrastBand, EqualsTheWindowHistogram)
{
    std::mt19937 random(16);
    int seen[2] = {};  // 6-bit windows of each answer
    for (const auto& [width, height] :
         {std::pair{17, 17}, {23, 40}, {25, 30}, {31, 19}, {33, 26}, {41, 17}, {90, 37}, {133, 61}}) {
        const GreyImage image = patchy_image(width, height, random);
        int pw = 0, ph = 0;
        auto padded = testing::padded_six_bit(image, pw, ph);
        for (const bool eight_bit : {false, true}) {
            if (eight_bit)
                for (std::size_t i = 0; i < padded.size(); i += 5)
                    padded[i] = static_cast<std::uint8_t>(i % 256);
            ContrastBand band(padded, pw, ph, 13);
            for (int wy = 13; wy <= ph - 13 - params::kWindowEndMargin; ++wy)
                for (int wx = 13; wx <= pw - 13 - params::kWindowEndMargin; ++wx) {
                    const int origin = wy * pw + wx;
                    const int expected = window_is_low_contrast(origin, 24, padded, pw, ph);
                    ASSERT_EQ(band.is_low(origin), expected)
                        << width << "x" << height << " at " << wx << "," << wy << (eight_bit ? " 8-bit" : "");
                    if (!eight_bit) ++seen[expected];
                }
        }
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

}  // namespace
}  // namespace ridgewise
