// Pins the detector's complete output for a few fixed images, so that speed
// work or refactoring cannot change results unnoticed. When a change is meant
// to alter results, the failure prints the new values to paste here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "detect/find_minutiae.h"
#include "detect_fixtures.h"

namespace ridgewise {
namespace {

using testing::GreyImage;

// 64-bit FNV-1a over the eight bytes of each value, lowest byte first. Because the bytes come from
// shifts, the hash does not depend on host byte order.
struct Fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }
};

struct Summary {
    int minutiae = 0;
    std::uint64_t minutiae_hash = 0;
    std::uint64_t binarized_hash = 0;
    std::uint64_t maps_hash = 0;
    // Summary uses the defaulted comparison, and operator<< prints hex with the ull suffix, the
    // same form as the expected literals in the tests.
    bool operator==(const Summary&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Summary& s)
{
    return os << "{" << s.minutiae << ", 0x" << std::hex << s.minutiae_hash << "ull, 0x" << s.binarized_hash
              << "ull, 0x" << s.maps_hash << "ull" << std::dec << "}";
}

Summary summarise(const DetectorOutput& out)
{
    Fnv minutiae, binarized, maps;
    for (const Minutia& m : out.minutiae.items()) {
        for (const int v : {m.x, m.y, m.edge_x, m.edge_y, m.direction, m.type, m.appearing, m.pattern_index})
            minutiae.add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
        // Reliability is hashed as thousandths, rounded: 0.99 becomes 990.
        minutiae.add(static_cast<std::uint64_t>(std::llround(m.reliability * 1000)));
    }
    for (const std::uint8_t b : out.binarized) binarized.add(b);
    // The four maps feed one hash in a fixed order, so swapping two map contents changes the
    // result.
    for (const auto* map :
         {&out.maps.direction, &out.maps.low_contrast, &out.maps.low_flow, &out.maps.high_curvature})
        for (const int v : *map) maps.add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    return {out.minutiae.count(), minutiae.h, binarized.h, maps.h};
}

// A whorl-like print: concentric ridges of period 9 around an off-centre core,
// a few cut ridges and a deterministic speckle.
GreyImage whorl_image(int width, int height)
{
    GreyImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
    // A linear congruential generator with a fixed seed gives the same speckle on every run. state
    // >> 27 is 0..31, so the noise after subtracting 16 is -16..15.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = x - 0.45 * width, dy = y - 0.55 * height;
            // Scaling dy by 0.7 stretches the rings into ellipses around a core at 45% of the
            // width and 55% of the height.
            const double r = std::sqrt(dx * dx + 0.7 * dy * dy);
            double v = 128 + 90 * std::cos(2 * std::numbers::pi * r / 9.0);
            // A diagonal band along dx + dy = 30, 18 pixels across and kept beyond radius 40, is
            // set to 220.
            if (std::abs(dx + dy - 30) < 9 && r > 40) v = 220;  // a gap that cuts a few ridges
            state = state * 1664525u + 1013904223u;
            v += static_cast<int>(state >> 27) - 16;
            // The noise can push values past 0..255, so they are clamped before narrowing to a
            // byte.
            image.pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    return image;
}

// Oblique ridges with a gap and a fork-like splice of two phases.
GreyImage spliced_image(int width, int height)
{
    GreyImage image = testing::stripe_image(width, height, 5, 8.5);
    // A copy shifted by pi, which puts each stripe's ridges where its valleys were. It replaces
    // the middle third of rows in the right half.
    const GreyImage shifted = testing::stripe_image(width, height, 5, 8.5, std::numbers::pi);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            if (y > height / 3 && y < 2 * height / 3)
                image.pixels[static_cast<std::size_t>(y) * width + x] =
                    shifted.pixels[static_cast<std::size_t>(y) * width + x];
    return image;
}

Summary detect(const GreyImage& image)
{
    DetectorOutput out;
    // EXPECT rather than ASSERT, because this helper returns a value. A failed status still yields
    // a summary.
    EXPECT_EQ(find_minutiae(out, image.pixels, image.width, image.height), 0);
    return summarise(out);
}

TEST(Golden, GeneratedImages)
{
    EXPECT_EQ(detect(whorl_image(200, 180)),
              (Summary{7, 0xb6dab13f8e979e56ull, 0x9245a7344cc78a1cull, 0x7c8ec63b79a01c05ull}));
    EXPECT_EQ(detect(spliced_image(160, 144)),
              (Summary{1, 0x369561f79c9205f6ull, 0x3c08b160b570a143ull, 0xa3a62bd177750f43ull}));
    EXPECT_EQ(detect(testing::stripe_image(100, 100, 13, 9.0)),
              (Summary{0, 0x14650fb0739d0383ull, 0xb55253e4e0d09c1cull, 0x25e2d9ff58fdc78eull}));
}

TEST(Golden, SampleImages)
{
    const struct {
        const char* file;
        Summary expected;
    } cases[] = {
        {"fvc2002_db1_b/bmp/101_1.bmp",
         {33, 0x77fdfa93f0d0e39aull, 0xc8402ef8141d84c3ull, 0x59ed924ea7e919c0ull}},
        {"fvc2002_db1_b/bmp/107_4.bmp",
         {52, 0x1ed1da2ed7376593ull, 0x8e480a696d4de143ull, 0x83640cd71b7f4b65ull}},
        {"fvc2002_db3_b/bmp/101_1.bmp",
         {34, 0xa4ba139fc58f40bull, 0x9bd7a07f31c5839cull, 0xd207c56c1482a5b4ull}},
        {"fvc2002_db3_b/bmp/108_5.bmp",
         {48, 0x3d19bb5e7257d303ull, 0xfac70fec077b6983ull, 0xf3e86086e52e9dd0ull}},
    };
    for (const auto& c : cases) {
        GreyImage image;
        if (!testing::read_sample_bitmap(testing::data_dir() / c.file, image))
            GTEST_SKIP() << "no " << c.file;
        EXPECT_EQ(detect(image), c.expected) << c.file;
    }
}

}  // namespace
}  // namespace ridgewise
