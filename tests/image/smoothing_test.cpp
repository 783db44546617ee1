#include "image/smoothing.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ridgewise {
namespace {

struct Grid {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;
    Grid(int w, int h, std::uint8_t value = 0)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, value)
    {
    }
    std::uint8_t& at(int row, int col) { return pixels[static_cast<std::size_t>(row) * width + col]; }
    void smooth()
    {
        std::vector<std::uint8_t> scratch(pixels.size(), 0xCD);
        smooth_pixels(pixels, scratch, width, height, height);
    }
};

TEST(SmoothImage, UniformImageIsUnchanged)
{
    Grid g(12, 9, 128);
    g.smooth();
    EXPECT_EQ(g.pixels, std::vector<std::uint8_t>(12 * 9, 128));
}

TEST(SmoothImage, SingleBrightPixelSpreadsAsTruncatedMean)
{
    Grid g(12, 10);
    g.at(5, 5) = 255;
    g.smooth();
    for (int r = 0; r < g.height; ++r)
        for (int c = 0; c < g.width; ++c) {
            const bool near = r >= 4 && r <= 6 && c >= 4 && c <= 6;
            EXPECT_EQ(g.at(r, c), near ? 28 : 0) << "row " << r << " col " << c;
        }
}

TEST(SmoothImage, BorderIsCopiedNotSmoothed)
{
    // A bright pixel on each border line: row 0, last row, column 0 and the
    // last (padding) column all keep their value; their inner neighbours take
    // a share of it.
    Grid g(8, 7);
    g.at(0, 3) = 255;
    g.at(6, 5) = 255;
    g.at(3, 0) = 255;
    g.at(2, 7) = 255;
    g.smooth();
    EXPECT_EQ(g.at(0, 3), 255);
    EXPECT_EQ(g.at(6, 5), 255);
    EXPECT_EQ(g.at(3, 0), 255);
    EXPECT_EQ(g.at(2, 7), 255);
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(g.at(1, c), 28) << c;
    EXPECT_EQ(g.at(1, 5), 0);
    for (int c = 4; c <= 6; ++c) EXPECT_EQ(g.at(5, c), 28) << c;
    for (int r = 2; r <= 4; ++r) EXPECT_EQ(g.at(r, 1), 28) << r;
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(g.at(r, 6), 28) << r;
}

TEST(SmoothImage, EveryInnerSumReadsTheUnsmoothedImage)
{
    // A diagonal of 90s: an in-place pass would feed its own results into
    // the next sums and give other values.
    Grid g(6, 6);
    for (int i = 0; i < 6; ++i) g.at(i, i) = 90;
    g.smooth();
    EXPECT_EQ(g.at(2, 2), 30);
    EXPECT_EQ(g.at(2, 3), 20);
    EXPECT_EQ(g.at(3, 1), 10);
}

// The plain reading on random images of many widths, across the 32-pixel
// lanes of the row loop.
TEST(SmoothImage, EqualsThePlainMeanOnRandomImages)
{
    std::mt19937 random(9);
    for (const int width : {3, 4, 31, 33, 34, 35, 66, 67, 100, 131}) {
        Grid g(width, 7);
        for (auto& v : g.pixels) v = static_cast<std::uint8_t>(random() % 4 == 0 ? 255 : random() % 256);
        const Grid original = g;
        g.smooth();
        for (int r = 0; r < g.height; ++r)
            for (int c = 0; c < width; ++c) {
                const auto at = [&](int rr, int cc) {
                    return original.pixels[static_cast<std::size_t>(rr) * width + cc];
                };
                int expected = at(r, c);
                if (r > 0 && r + 1 < g.height && c > 0 && c + 1 < width) {
                    int sum = 0;
                    for (int dr = -1; dr <= 1; ++dr)
                        for (int dc = -1; dc <= 1; ++dc) sum += at(r + dr, c + dc);
                    expected = sum / 9;
                }
                ASSERT_EQ(g.at(r, c), expected) << width << " wide, row " << r << " column " << c;
            }
    }
}

TEST(SmoothImage, OneAndTwoRowImagesAreUnchanged)
{
    for (int rows : {1, 2}) {
        Grid g(8, rows);
        for (std::size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = static_cast<std::uint8_t>(i * 37);
        const auto before = g.pixels;
        g.smooth();
        EXPECT_EQ(g.pixels, before) << rows << " rows";
    }
}

TEST(SmoothImage, RowsBeyondFileHeightAreKept)
{
    // Rows at and past file_height belong to the border copy.
    Grid g(6, 6);
    for (auto& p : g.pixels) p = 200;
    g.at(4, 2) = 20;
    std::vector<std::uint8_t> scratch(g.pixels.size());
    smooth_pixels(g.pixels, scratch, g.width, g.height, 4);
    EXPECT_EQ(g.at(4, 2), 20);
    EXPECT_EQ(g.at(3, 2), 200);  // last row of the file height is border
    EXPECT_EQ(g.at(2, 2), 200);
}

}  // namespace
}  // namespace ridgewise
