/*
 * Checks thin_ridges and read_minutiae on hand-drawn ridges: a bar, a fork, and two crossing
 * lines. thin_ridges reduces a binary ridge image to a skeleton. read_minutiae reads endings (type
 * 1) and forks (type 0) with angles in radians, which direction_steps rounds to one of 32 steps of
 * pi/16, wrapping at the circle.
 */
#include "synth/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ridgewise::synth {
namespace {

// Paints a thick line of ridge between two points.
void paint_line(BinaryImage& image, double x0, double y0, double x1, double y1, double half_width)
{
    // Every pixel is tested against the segment by brute force, which is fine at these small
    // sizes.
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double dx = x1 - x0;
            const double dy = y1 - y0;
            // Projects the pixel onto the segment and clamps to its ends, so the stroke has round
            // caps of radius half_width.
            const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            if (std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= half_width) image.set(x, y, 1);
        }
    }
}

TEST(SynthSkeleton, BarGivesTwoEndingsPointingIntoTheRidge)
{
    BinaryImage ridges(80, 40);
    paint_line(ridges, 15, 20, 65, 20, 2.5);
    BinaryImage skeleton = thin_ridges(ridges);
    const auto minutiae = read_minutiae(skeleton, 6, 4);
    ASSERT_EQ(minutiae.size(), 2u);
    const auto& left = minutiae[0].x < minutiae[1].x ? minutiae[0] : minutiae[1];
    const auto& right = minutiae[0].x < minutiae[1].x ? minutiae[1] : minutiae[0];
    EXPECT_EQ(left.type, 1);
    EXPECT_EQ(right.type, 1);
    EXPECT_NEAR(left.x, 15, 3);
    EXPECT_NEAR(right.x, 65, 3);
    EXPECT_NEAR(left.y, 20, 1);
    // Step 8 is a quarter turn (8 x pi/16) from step 0; the left ending points back along the bar,
    // toward larger columns.
    EXPECT_EQ(direction_steps(left.angle), 8);    // toward larger columns
    EXPECT_EQ(direction_steps(right.angle), 24);  // toward smaller columns
}

TEST(SynthSkeleton, ForkPointsIntoTheValleyBetweenItsBranches)
{
    // A stem coming up from the bottom splits into two branches going up.
    BinaryImage ridges(80, 90);
    paint_line(ridges, 40, 85, 40, 50, 2.5);
    paint_line(ridges, 40, 50, 20, 10, 2.5);
    paint_line(ridges, 40, 50, 60, 10, 2.5);
    BinaryImage skeleton = thin_ridges(ridges);
    const auto minutiae = read_minutiae(skeleton, 6, 4);
    int forks = 0;
    for (const auto& m : minutiae) {
        if (m.type != 0) continue;
        ++forks;
        EXPECT_NEAR(m.x, 40, 3);
        EXPECT_NEAR(m.y, 50, 4);
        // Step 0 is up, which bisects the two upward branches.
        EXPECT_EQ(direction_steps(m.angle), 0);  // up, between the branches
    }
    EXPECT_EQ(forks, 1);
    // The single fork plus the open ends of the stem and both branches.
    EXPECT_EQ(minutiae.size(), 4u);  // and the three branch ends
}

TEST(SynthSkeleton, ThinnedRidgesAreOnePixelWideAndInsideTheRidges)
{
    BinaryImage ridges(60, 60);
    paint_line(ridges, 5, 5, 55, 50, 3.5);
    paint_line(ridges, 5, 50, 55, 8, 2.0);
    const BinaryImage skeleton = thin_ridges(ridges);
    int pixels = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (!skeleton.at(x, y)) continue;
            ++pixels;
            EXPECT_TRUE(ridges.at(x, y));
            // No 2 x 2 block of skeleton pixels, which would mean a stroke two pixels wide.
            EXPECT_FALSE(skeleton.at(x + 1, y) && skeleton.at(x, y + 1) && skeleton.at(x + 1, y + 1))
                << "block of skeleton at " << x << "," << y;
        }
    }
    // A floor on the pixel count, so a skeleton that erased the lines does not pass.
    EXPECT_GT(pixels, 80);
}

TEST(SynthSkeleton, DirectionStepsWrapAround)
{
    const double step = std::acos(-1.0) / 16.0;
    EXPECT_EQ(direction_steps(0.0), 0);
    // 31.6 steps rounds to 32 and wraps to 0; -0.4 rounds to 0; -1 wraps to 31.
    EXPECT_EQ(direction_steps(31.6 * step), 0);
    EXPECT_EQ(direction_steps(-0.4 * step), 0);
    EXPECT_EQ(direction_steps(16.0 * step), 16);
    EXPECT_EQ(direction_steps(-1.0 * step), 31);
}

}  // namespace
}  // namespace ridgewise::synth
