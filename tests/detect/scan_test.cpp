/*
 * Tests for the minutia scans over a binary image. Helpers build small images of ridges (1) and
 * valleys (0) and per-pixel or per-block maps of direction, low flow and high curvature. They run
 * the row pass, the column pass or the combined scan_for_minutiae, then compare the minutia lists
 * field by field. The rest pins down the pieces beneath the scans: block_map_to_pixels,
 * next_unequal_pair checked against a plain loop, and pattern_pair_mask checked against the
 * candidate lists. Every MinutiaList must be created with create() before a scan appends to it.
 */
#include "detect/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "detect/binary_fixtures.h"
#include "detect/block_maps.h"
#include "detect/records.h"

namespace ridgewise {
namespace {

using Binary = testing::BinaryImage;

// The row and column passes take maps with one entry per pixel, not per block, so this gives width
// * height copies of one value.
std::vector<int> filled(const Binary& image, int value)
{
    return std::vector<int>(static_cast<std::size_t>(image.width * image.height), value);
}

// The row pass alone, with the same block values everywhere.
MinutiaList scan_rows(Binary& image, int direction, int low_flow = 0, int high_curvature = 0)
{
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that return
    // void, and this one returns the list.
    MinutiaList list;
    EXPECT_EQ(list.create(), 0);
    EXPECT_EQ(scan_rows_for_minutiae(list, image.pixels, image.width, image.height, filled(image, direction),
                                     filled(image, low_flow), filled(image, high_curvature)),
              0);
    return list;
}

MinutiaList scan_columns(Binary& image, int direction, int low_flow = 0, int high_curvature = 0)
{
    MinutiaList list;
    EXPECT_EQ(list.create(), 0);
    EXPECT_EQ(
        scan_columns_for_minutiae(list, image.pixels, image.width, image.height, filled(image, direction),
                                  filled(image, low_flow), filled(image, high_curvature)),
        0);
    return list;
}

// One horizontal segment, columns 8..32 of row 10, in a 40 x 24 image.
Binary segment_image(std::uint8_t segment)
{
    // The background takes the other value, so the segment is the only change in the image: a
    // ridge on valley when segment is 1, a valley on ridge when it is 0.
    Binary image(40, 24, segment == 1 ? 0 : 1);
    image.fill(8, 10, 32, 10, segment);
    return image;
}

struct SegmentCase {
    const char* name;
    std::uint8_t segment;  // 1 a ridge in valley, 0 a valley in ridge
    int type;
    int appearing_pattern;
    int disappearing_pattern;
};

class SegmentScan : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentScan, FindsBothCentreHitsAndBothEnds)
{
    const SegmentCase& c = GetParam();
    Binary image = segment_image(c.segment);
    // 40 x 24 pixels in 8-pixel blocks give 5 x 3 blocks.
    const int mw = 5;
    const int mh = 3;
    // Direction 8 in every block; the row hits come out as 24 (appearing) and 8 (disappearing).
    const std::vector<int> horizontal(mw * mh, 8);
    const std::vector<int> zeros(mw * mh, 0);
    MinutiaList list;
    ASSERT_EQ(list.create(), 0);
    ASSERT_EQ(
        scan_for_minutiae(list, image.pixels, image.width, image.height, horizontal, zeros, zeros, mw, mh),
        0);

    const int t = c.type;
    const int a = c.appearing_pattern;
    const int d = c.disappearing_pattern;
    // Fields in order: x, y, edge x, edge y, direction, reliability, type, appearing, pattern. The
    // row hit sits at x 20, the middle of columns 8..32. The row results come before the column
    // results.
    const std::vector<Minutia> expected{
        // Row scan: centred on the segment, edge pixel above (appearing) or below.
        {20, 10, 20, 9, 24, 0.99, t, 1, a},
        {20, 10, 20, 11, 8, 0.99, t, 0, d},
        // Column scan: one at each end, edge pixel outside the end.
        {8, 10, 7, 10, 8, 0.99, t, 1, a},
        {32, 10, 33, 10, 24, 0.99, t, 0, d},
    };
    EXPECT_EQ(std::vector<Minutia>(list.items().begin(), list.items().end()), expected);
}

// The two instances: a ridge (type 1, patterns 0 and 1) and a valley (type 0, patterns 3 and 2).
INSTANTIATE_TEST_SUITE_P(Cases, SegmentScan,
                         ::testing::Values(SegmentCase{"Ridge", 1, 1, 0, 1},
                                           SegmentCase{"Valley", 0, 0, 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanForMinutiae, BlocksWithoutDirectionGiveNothing)
{
    Binary image = segment_image(1);
    const int mw = 5;
    const int mh = 3;
    std::vector<int> directions(mw * mh, 8);
    // Index 1 * 5 + 2 = 7 is block column 20 / 8 = 2 in block row 10 / 8 = 1, so only the two row
    // hits at (20, 10) are lost. The column ends at x 8 (block 1) and x 32 (block 4) survive.
    directions[1 * mw + 2] = -1;  // the block holding the segment's centre (20, 10)
    const std::vector<int> zeros(mw * mh, 0);
    MinutiaList list;
    ASSERT_EQ(list.create(), 0);
    ASSERT_EQ(
        scan_for_minutiae(list, image.pixels, image.width, image.height, directions, zeros, zeros, mw, mh),
        0);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list[0].x, 8);
    EXPECT_EQ(list[1].x, 32);

    // With no block carrying a direction, nothing is reported at all.
    const std::vector<int> none(mw * mh, -1);
    MinutiaList empty;
    ASSERT_EQ(empty.create(), 0);
    ASSERT_EQ(scan_for_minutiae(empty, image.pixels, image.width, image.height, none, zeros, zeros, mw, mh),
              0);
    EXPECT_EQ(empty.count(), 0);
}

TEST(ScanForMinutiae, MapSizeErrorsScanNothing)
{
    Binary image = segment_image(1);
    const std::vector<int> map(5 * 3, 8);
    MinutiaList list;
    ASSERT_EQ(list.create(), 0);
    // Passing mw 4 claims 4 * 3 = 12 blocks for a map of 15 entries, so the scan must fail before
    // it appends anything.
    EXPECT_EQ(scan_for_minutiae(list, image.pixels, 40, 24, map, map, map, 4, 3),
              kPixelMapBlockCountMismatch);
    EXPECT_EQ(list.count(), 0);
}

TEST(ScanRows, DirectionFollowsBlockAndAppearing)
{
    struct Case {
        int block;
        int appearing_direction;
        int disappearing_direction;
    };
    // Block 3 gives the appearing hit 3 + 16 = 19 and the disappearing one 3. Block 12 moves the
    // +16 to the disappearing hit (12 and 28). Blocks 0 and 8 behave like block 3.
    for (const Case c : {Case{3, 19, 3}, Case{12, 12, 28}, Case{8, 24, 8}, Case{0, 16, 0}}) {
        SCOPED_TRACE(c.block);
        Binary image = segment_image(1);
        const MinutiaList list = scan_rows(image, c.block);
        ASSERT_EQ(list.count(), 2);
        EXPECT_EQ(list[0].appearing, 1);
        EXPECT_EQ(list[0].direction, c.appearing_direction);
        EXPECT_EQ(list[1].appearing, 0);
        EXPECT_EQ(list[1].direction, c.disappearing_direction);
    }
}

TEST(ScanRows, ReliabilityFollowsLowFlow)
{
    // Reliability is 0.99 in ordinary blocks and 0.5 in low-flow blocks, for both hits of the
    // pair.
    for (const auto& [low_flow, reliability] : {std::pair{0, 0.99}, std::pair{1, 0.5}}) {
        Binary image = segment_image(1);
        const MinutiaList list = scan_rows(image, 8, low_flow);
        ASSERT_EQ(list.count(), 2);
        EXPECT_EQ(list[0].reliability, reliability);
        EXPECT_EQ(list[1].reliability, reliability);
    }
}

TEST(ScanRows, RunReachingTheRightBorderHasNoThirdPair)
{
    // Columns 30..39 run up to the last column of a 40-wide image, so no pixel pair follows the
    // run to close a pattern.
    Binary image(40, 24);
    image.fill(30, 10, 39, 10, 1);
    EXPECT_EQ(scan_rows(image, 8).count(), 0);
    // The column scan still sees the left end.
    const MinutiaList columns = scan_columns(image, 8);
    ASSERT_EQ(columns.count(), 1);
    EXPECT_EQ(columns[0].x, 30);
}

TEST(ScanRows, LastPairOfARunOpensTheNextPattern)
{
    // Pairs (upper, lower) across: (0,0) (0,1) (1,0) (0,1) (0,0)...: the first
    // pattern fails at its third pair, which then serves as the second pair of
    // pattern 9, framed by the run's last pair.
    Binary image(8, 2);
    image.set(1, 1, 1);
    image.set(2, 0, 1);
    image.set(3, 1, 1);
    const MinutiaList list = scan_rows(image, 8);
    ASSERT_EQ(list.count(), 1);
    // The hit is the lower pixel of column 2, with its edge pixel above it: an appearing type-0
    // minutia of pattern 9.
    EXPECT_EQ(list[0], (Minutia{2, 1, 2, 0, 24, 0.99, 0, 1, 9}));
}

TEST(ScanPasses, OnePixelWideOrHighImagesHaveNothingToScan)
{
    for (const auto& [w, h] : {std::pair{1, 12}, std::pair{12, 1}}) {
        Binary image(w, h);
        // Every third pixel from index 2 is set, so the image is not uniform. Even so, with one
        // row or one column there are no pixel pairs to compare.
        for (int i = 2; i < w * h; i += 3) image.pixels[static_cast<std::size_t>(i)] = 1;
        EXPECT_EQ(scan_rows(image, 8).count(), 0);
        EXPECT_EQ(scan_columns(image, 8).count(), 0);
    }
}

TEST(ScanColumns, HighCurvatureTakesTheDirectionFromTheContour)
{
    // The end of a three-pixel-wide ridge, columns 0..30 of rows 12..14, in a
    // vertical-direction block: the column scan finds the end at (30, 13).
    for (const auto& [high_curvature, direction] : {std::pair{0, 16}, std::pair{1, 24}}) {
        Binary image(40, 27);
        for (int y = 12; y <= 14; ++y) image.fill(0, y, 30, y, 1);
        // Block direction 0 for every pixel; only the high-curvature flag changes between the two
        // runs.
        const MinutiaList list = scan_columns(image, 0, 0, high_curvature);
        ASSERT_EQ(list.count(), 1);
        // Without high curvature the block's 0 gives 16; with it, the contour gives 24. The edge
        // pixel (31, 13) lies just past the ridge's end.
        EXPECT_EQ(list[0], (Minutia{30, 13, 31, 13, direction, 0.99, 1, 0, 1}));
    }
}

TEST(BlockMapToPixels, LastBlockIsShiftedAndWinsTheOverlap)
{
    std::vector<int> pixels;
    // A 20 x 9 image in 3 x 2 blocks of 8. The last block column starts at 20 - 8 = 12, not 16, so
    // it covers columns 12..19 and overrides block 2 on 12..15. Likewise the last block row starts
    // at 9 - 8 = 1.
    ASSERT_EQ(block_map_to_pixels(pixels, 20, 9, std::vector<int>{1, 2, 3, 4, 5, 6}, 3, 2, 8), 0);
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 20 + x)]; };
    EXPECT_EQ(at(7, 0), 1);
    EXPECT_EQ(at(8, 0), 2);
    EXPECT_EQ(at(11, 0), 2);
    EXPECT_EQ(at(12, 0), 3);  // columns 12..19 belong to the shifted last block
    EXPECT_EQ(at(19, 0), 3);
    EXPECT_EQ(at(0, 1), 4);  // rows 1..8 belong to the shifted last block row
    EXPECT_EQ(at(19, 8), 6);
}

TEST(BlockMapToPixels, RefusesMismatchedOrTooSmallGrids)
{
    // The 7 preset in the output must survive both failures.
    std::vector<int> pixels{7};
    // 2 x 2 = 4 blocks for a map of 6 entries.
    EXPECT_EQ(block_map_to_pixels(pixels, 20, 9, std::vector<int>(6, 0), 2, 2, 8),
              kPixelMapBlockCountMismatch);
    // A 7-pixel-wide image is narrower than one 8-pixel block.
    EXPECT_EQ(block_map_to_pixels(pixels, 7, 9, std::vector<int>(2, 0), 1, 2, 8), kImageTooSmall);
    EXPECT_EQ(pixels, std::vector<int>{7});
}

// Noise with every block flagged as high curvature drives the contour, loop and
// fill paths into the image borders; the sanitizer build checks the reads.
TEST(ScanForMinutiae, NoisyImagesKeepEveryMinutiaInsideAndRepeatExactly)
{
    // A fixed seed keeps the noise the same on every run. The sizes cover whole blocks (64 x 48),
    // partial last blocks (41 x 17) and a single block (8 x 8).
    std::mt19937 random(5);
    for (const auto& [w, h] : {std::pair{64, 48}, std::pair{41, 17}, std::pair{8, 8}}) {
        Binary image(w, h);
        for (std::uint8_t& pixel : image.pixels) pixel = random() % 3 == 0 ? 1 : 0;
        const int mw = (w + 7) / 8;
        const int mh = (h + 7) / 8;
        std::vector<int> directions(static_cast<std::size_t>(mw * mh));
        std::vector<int> low_flow(directions.size());
        for (std::size_t i = 0; i < directions.size(); ++i) {
            // Values -1..15, so some blocks have no direction.
            directions[i] = static_cast<int>(random() % 17) - 1;
            low_flow[i] = static_cast<int>(random() % 2);
        }
        const std::vector<int> high_curvature(directions.size(), 1);

        auto scan = [&](MinutiaList& list, std::vector<std::uint8_t>& pixels) {
            ASSERT_EQ(list.create(), 0);
            ASSERT_EQ(scan_for_minutiae(list, pixels, w, h, directions, low_flow, high_curvature, mw, mh), 0);
        };
        // Each scan gets its own copy because the scan takes the pixels by non-const reference.
        // Comparing the copies afterwards checks that whatever it writes is the same both times.
        std::vector<std::uint8_t> first_pixels = image.pixels;
        std::vector<std::uint8_t> second_pixels = image.pixels;
        MinutiaList first;
        MinutiaList second;
        scan(first, first_pixels);
        scan(second, second_pixels);
        EXPECT_TRUE(std::ranges::equal(first.items(), second.items()));
        EXPECT_EQ(first_pixels, second_pixels);
        for (const Minutia& m : first.items()) {
            EXPECT_TRUE(m.x >= 0 && m.x < w && m.y >= 0 && m.y < h);
            // The edge pixel is always one of the minutia's four direct neighbours.
            EXPECT_EQ(std::abs(m.x - m.edge_x) + std::abs(m.y - m.edge_y), 1);
            // Minutia directions must stay in 0..31, even though block directions only span 0..15.
            EXPECT_TRUE(m.direction >= 0 && m.direction < 32);
        }
    }
}

// Pairs along rows are compared eight at a time: the first differing pair is
// the plain walk's on every start, end and word boundary.
TEST(NextUnequalPair, EqualsThePlainWalk)
{
    std::mt19937 random(8);
    for (const int width : {1, 7, 8, 9, 17, 40}) {
        // 2 * width + 2 bytes leave room for both layouts. With step 1 and offset width, pixel i
        // is compared with i + width (two stacked rows). With step 2 and offset 1, bytes 2i and 2i
        // + 1 are compared (interleaved pairs).
        std::vector<std::uint8_t> image(static_cast<std::size_t>(2 * width + 2), 0);
        for (int trial = 0; trial < 200; ++trial) {
            // Mostly ones, with one zero in seven, so equal pairs make long runs that cross the
            // 8-pair word boundaries.
            for (auto& v : image) v = random() % 7 == 0 ? 0 : 1;
            for (const auto& [step, offset] : {std::pair<std::size_t, std::size_t>{1, width}, {2, 1}})
                for (int from = 0; from <= width / static_cast<int>(step); ++from) {
                    const int end = width / static_cast<int>(step);
                    int expected = from;
                    while (expected < end && image[expected * step] == image[expected * step + offset])
                        ++expected;
                    ASSERT_EQ(next_unequal_pair(image, 0, step, offset, from, end), expected)
                        << width << " step " << step << " from " << from;
                }
        }
    }
}

// The scans narrow the patterns in play by bit masks: after any first, second
// and third pair, the patterns left and the first of them are those the
// candidate lists keep, pixels other than 0 and 1 included.
TEST(PatternPairMask, KeepsWhatTheCandidateListsKeep)
{
    // 2 and 255 check how pixels other than 0 and 1 are treated.
    const std::uint8_t values[] = {0, 1, 2, 255};
    // Turns a candidate list into a bit mask with one bit per pattern index it holds.
    const auto bits = [](const PatternCandidates& candidates) {
        unsigned mask = 0;
        for (int k = 0; k < candidates.count; ++k)
            mask |= 1U << candidates.indexes[static_cast<std::size_t>(k)];
        return mask;
    };
    for (const auto a1 : values)
        for (const auto b1 : values)
            for (const auto a2 : values)
                for (const auto b2 : values)
                    for (const auto a3 : values)
                        for (const auto b3 : values) {
                            // The same candidates object is narrowed by the first, second and
                            // third pair in turn, as the mask is by AND-ing.
                            PatternCandidates candidates;
                            unsigned mask = pattern_pair_mask(0, a1, b1);
                            // The comma expression fills candidates first, then hands it to bits.
                            ASSERT_EQ(bits((first_pair_candidates(a1, b1, candidates), candidates)), mask);
                            mask &= pattern_pair_mask(1, a2, b2);
                            ASSERT_EQ(bits((second_pair_candidates(a2, b2, candidates), candidates)), mask);
                            mask &= pattern_pair_mask(2, a3, b3);
                            ASSERT_EQ(bits((third_pair_candidates(a3, b3, candidates), candidates)), mask);
                            if (candidates.count > 0) {
                                // The first candidate left is the lowest pattern index still in
                                // the mask.
                                EXPECT_EQ(std::countr_zero(mask), candidates.indexes[0]);
                            }
                        }
}

}  // namespace
}  // namespace ridgewise
