/*
 * Exercises the detector's entry point and the pixel helpers it builds on. pad_image, to_six_bit
 * and threshold_bytes are checked on tiny buffers against exact bytes. find_minutiae runs on
 * generated stripe and uniform images, and on sample bitmaps when any are present. The size cases
 * check that a refused image returns a status and leaves the output as it was, while an accepted
 * one yields a 0/255 image of input size with a background ring one block wide. The threading case
 * compares every output of a one-thread run with runs on 3 and 64 threads.
 */
#include "detect/find_minutiae.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "detect/block_maps.h"
#include "detect_fixtures.h"

namespace ridgewise {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::GreyImage;

TEST(PadImage, BorderOfValueAroundTheImage)
{
    const Bytes image{1, 2, 3, 4, 5, 6};
    Bytes padded;
    int pw = 0, ph = 0;
    // With border 1 and value 9, the 3x2 image becomes (3 + 2) x (2 + 2) = 5x4. Each original row
    // sits between one 9 on either side, with a full row of 9s above and below.
    ASSERT_EQ(pad_image(padded, pw, ph, image, 3, 2, 1, 9), 0);
    EXPECT_EQ(pw, 5);
    EXPECT_EQ(ph, 4);
    EXPECT_EQ(padded, (Bytes{9, 9, 9, 9, 9, 9, 1, 2, 3, 9, 9, 4, 5, 6, 9, 9, 9, 9, 9, 9}));
}

TEST(PixelConversions, SixBitAndThresholds)
{
    Bytes image{0, 3, 4, 128, 255};
    // The expected values equal each byte shifted right by two: 3 >> 2 = 0, 4 >> 2 = 1, 128 >> 2 =
    // 32 and 255 >> 2 = 63.
    to_six_bit(image, 5, 1);
    EXPECT_EQ(image, (Bytes{0, 0, 1, 32, 63}));

    Bytes binary{0, 255, 0, 1};
    // In both calls, zero bytes take the second argument and non-zero bytes take the third. The
    // 4x1 and 2x2 shapes cover the same four bytes.
    threshold_bytes(1, 1, 0, binary, 4, 1);
    EXPECT_EQ(binary, (Bytes{1, 0, 1, 0}));
    threshold_bytes(1, 255, 0, binary, 2, 2);
    EXPECT_EQ(binary, (Bytes{0, 255, 0, 255}));
}

TEST(FindMinutiae, RefusesSmallImagesWithoutOutput)
{
    struct Case {
        int iw, ih, status;
    };
    // A side below 8 gives kImageTooSmall, and sides of 8 up to 16 give kImageBelowWindowReach.
    // The next test shows that 17 is accepted.
    for (const Case c : {Case{7, 40, kImageTooSmall}, Case{40, 7, kImageTooSmall},
                         Case{8, 8, kImageBelowWindowReach}, Case{10, 10, kImageBelowWindowReach},
                         Case{16, 40, kImageBelowWindowReach}, Case{40, 16, kImageBelowWindowReach}}) {
        const GreyImage image = testing::stripe_image(c.iw, c.ih, 4, 9.0);
        DetectorOutput out;
        // A value that find_minutiae would overwrite, so an unchanged 123 proves a refused call
        // wrote nothing.
        out.bw = 123;
        EXPECT_EQ(find_minutiae(out, image.pixels, c.iw, c.ih), c.status) << c.iw << "x" << c.ih;
        EXPECT_EQ(out.bw, 123);
        EXPECT_TRUE(out.binarized.empty());
    }
}

TEST(FindMinutiae, SmallestAcceptedImagesStayInsideTheirBuffers)
{
    // Sizes at or just above the 17-pixel minimum, with each side tested at the minimum on its
    // own.
    for (const auto& [iw, ih] : {std::pair{17, 17}, {17, 40}, {24, 24}, {25, 19}}) {
        const GreyImage image = testing::stripe_image(iw, ih, 6, 8.0);
        DetectorOutput out;
        ASSERT_EQ(find_minutiae(out, image.pixels, iw, ih), 0) << iw << "x" << ih;
        EXPECT_EQ(out.bw, iw);
        EXPECT_EQ(out.bh, ih);
    }
}

TEST(FindMinutiae, UniformImageIsAllLowContrastAndBackground)
{
    const GreyImage image = testing::uniform_image(100, 60, 140);
    DetectorOutput out;
    ASSERT_EQ(find_minutiae(out, image.pixels, 100, 60), 0);
    // With 8-pixel blocks, 100 / 8 = 12.5 rounds up to 13 columns and 60 / 8 = 7.5 rounds up to 8
    // rows.
    const auto blocks = static_cast<std::size_t>(13 * 8);
    EXPECT_EQ(out.maps.mw, 13);
    EXPECT_EQ(out.maps.mh, 8);
    // A flat image gives no direction (-1) in any block and marks every block low contrast. Every
    // pixel comes out as 255, the background value.
    EXPECT_EQ(out.maps.direction, std::vector<int>(blocks, -1));
    EXPECT_EQ(out.maps.low_contrast, std::vector<int>(blocks, 1));
    EXPECT_EQ(out.maps.low_flow, std::vector<int>(blocks, 0));
    EXPECT_EQ(out.maps.high_curvature, std::vector<int>(blocks, 0));
    EXPECT_EQ(out.binarized, Bytes(100 * 60, 255));
    EXPECT_EQ(out.minutiae.count(), 0);
}

// The outermost ring of blocks has no direction, so its pixels are background.
void expect_background_margins(const DetectorOutput& out)
{
    const int mw = out.maps.mw, mh = out.maps.mh;
    for (int y = 0; y < out.bh; ++y)
        for (int x = 0; x < out.bw; ++x) {
            // The first and last block row and column are checked. For example, with 101 pixels
            // wide and mw = 13, the right ring starts at x = 8 * 12 = 96.
            if (x < 8 || y < 8 || x >= 8 * (mw - 1) || y >= 8 * (mh - 1)) {
                ASSERT_EQ(out.binarized[y * out.bw + x], 255) << x << "," << y;
            }
        }
}

TEST(FindMinutiae, StripesGiveBinaryImageOfInputSizeWithBackgroundMargins)
{
    const GreyImage image = testing::stripe_image(101, 90, 11, 9.5);
    DetectorOutput out;
    ASSERT_EQ(find_minutiae(out, image.pixels, 101, 90), 0);
    EXPECT_EQ(out.bw, 101);
    EXPECT_EQ(out.bh, 90);
    expect_background_margins(out);
    for (const std::uint8_t v : out.binarized) ASSERT_TRUE(v == 0 || v == 255);

    // A second run into a fresh output must reproduce the first exactly.
    DetectorOutput again;
    ASSERT_EQ(find_minutiae(again, image.pixels, 101, 90), 0);
    EXPECT_EQ(again.binarized, out.binarized);
    EXPECT_EQ(again.maps.direction, out.maps.direction);
}

TEST(FindMinutiae, SampleImagesRunCleanly)
{
    const auto paths = testing::sample_bitmaps();
    if (paths.empty()) GTEST_SKIP() << "no sample images in " << testing::data_dir();
    for (const auto& path : paths) {
        GreyImage image;
        ASSERT_TRUE(testing::read_sample_bitmap(path, image)) << path;
        DetectorOutput out;
        ASSERT_EQ(find_minutiae(out, image.pixels, image.width, image.height), 0) << path;
        expect_background_margins(out);
        int directed = 0;
        for (const int d : out.maps.direction) directed += d >= 0;
        // At least one block in eight must have a direction, so a print cannot pass with nearly
        // all blocks rejected.
        EXPECT_GT(directed, out.maps.mw * out.maps.mh / 8) << path;
    }
}

void expect_same_outputs(const DetectorOutput& a, const DetectorOutput& b, const std::string& what)
{
    EXPECT_TRUE(std::ranges::equal(a.minutiae.items(), b.minutiae.items())) << what;
    EXPECT_EQ(a.binarized, b.binarized) << what;
    EXPECT_EQ(a.maps.direction, b.maps.direction) << what;
    EXPECT_EQ(a.maps.low_contrast, b.maps.low_contrast) << what;
    EXPECT_EQ(a.maps.low_flow, b.maps.low_flow) << what;
    EXPECT_EQ(a.maps.high_curvature, b.maps.high_curvature) << what;
}

// Rows split over threads give the one-thread outputs byte for byte, also when
// there are more threads than block rows.
TEST(FindMinutiae, ThreadCountLeavesEveryOutputEqual)
{
    std::vector<GreyImage> images;
    for (const auto& [width, height] : {std::pair{17, 23}, {29, 40}, {101, 90}, {163, 77}}) {
        GreyImage image = testing::stripe_image(width, height, 3, 8.5);
        // Every 11th pixel is overwritten with i * 37 mod 256, a fixed pattern that breaks up the
        // clean stripes.
        for (std::size_t i = 0; i < image.pixels.size(); i += 11)
            image.pixels[i] = static_cast<std::uint8_t>(i * 37 % 256);
        images.push_back(std::move(image));
    }
    const auto paths = testing::sample_bitmaps();
    // Only every 40th sample bitmap is added. With no samples present, the generated images still
    // run.
    for (std::size_t i = 0; i < paths.size(); i += 40) {
        GreyImage image;
        ASSERT_TRUE(testing::read_sample_bitmap(paths[i], image)) << paths[i];
        images.push_back(std::move(image));
    }
    for (const GreyImage& image : images) {
        DetectorOutput one;
        ASSERT_EQ(find_minutiae(one, image.pixels, image.width, image.height), 0);
        // 64 is more than the block rows of any generated image; 163x77, for instance, has ceil(77
        // / 8) = 10.
        for (const int threads : {3, 64}) {
            DetectorOutput many;
            ASSERT_EQ(find_minutiae(many, image.pixels, image.width, image.height, {.threads = threads}), 0);
            expect_same_outputs(one, many,
                                std::to_string(image.width) + "x" + std::to_string(image.height) + " on " +
                                    std::to_string(threads) + " threads");
        }
    }
}

}  // namespace
}  // namespace ridgewise
