/*
 * Checks the binarizing stage against plain readings written here. binarize_pixels is compared
 * with a loop that sums each pixel's rotated grid, fill_pixel_holes with a row-then-column pass,
 * and binarize_along_ridges with the grey levels of generated stripe images. Padded buffers carry
 * a 13-pixel border on each side (width plus 26), and block maps use 8-pixel blocks. Direction -1
 * marks a block with no direction, whose pixels become background 255. Random inputs come from
 * fixed seeds, so failures repeat.
 */
#include "detect/binarize.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "detect/block_maps.h"
#include "detect/geometry.h"
#include "detect/parameters.h"
#include "detect_fixtures.h"

namespace ridgewise {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Binarizing grids for 16 directions, centred on the pixel, laid out for the padded row width of
// an iw-wide image.
RotatedGridSet binarize_grids(int iw)
{
    RotatedGridSet set;
    build_rotated_grids(set, iw, 0, 13, params::kGridStartAngle, 16, 7, 9, kOriginCentre);
    return set;
}

// The plain per-pixel reading: every pixel looks up its block and sums its grid.
Bytes reference_binarize(const Bytes& padded, int pw, int ph, const std::vector<int>& direction, int mw,
                         const RotatedGridSet& grids)
{
    // bw and bh are the unpadded image size; the centre row index rounds (grid_height - 1) / 2, so
    // 4 for 9 rows.
    const int pad = grids.pad, bw = pw - 2 * pad, bh = ph - 2 * pad;
    const int centre = round_to_int(truncate_precision((grids.grid_height - 1) / 2.0));
    Bytes out(static_cast<std::size_t>(bw) * bh);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            // Each 8 by 8 block shares one direction, so pixel (x, y) reads block (x / 8, y / 8).
            const int d = direction[(y / 8) * mw + x / 8];
            if (d == -1) {
                out[y * bw + x] = 255;
                continue;
            }
            const int p = (y + pad) * pw + x + pad;
            int total = 0, centre_sum = 0;
            for (int r = 0; r < grids.grid_height; ++r) {
                int sum = 0;
                for (int k = 0; k < grids.grid_width; ++k)
                    sum += padded[p + grids.grids[d][r * grids.grid_width + k]];
                total += sum;
                if (r == centre) centre_sum = sum;
            }
            // Ridge (0) only when the centre row is darker than the average row, tested without
            // division: with 8 rows summing 100 and a centre of 90, total is 890 and 90 * 9 = 810
            // < 890, so 0.
            out[y * bw + x] = centre_sum * grids.grid_height < total ? 0 : 255;
        }
    return out;
}

TEST(BinarizePixels, MatchesThePlainPerPixelReadingOnRandomInputs)
{
    // Six-bit pixels, six-bit pixels mostly at the top level (the largest
    // byte sums of the lanes) and eight-bit pixels (the wide sums).
    std::mt19937 random(20261213);
    for (const auto& [iw, ih] : {std::pair{100, 100}, {37, 61}, {64, 19}})
        for (const int kind : {0, 1, 2}) {
            // pw and ph add the 13-pixel border on every side; mw and mh round the block count up,
            // so 37 wide gives (37 + 7) / 8 = 5 block columns.
            const int pw = iw + 26, ph = ih + 26;
            const int mw = (iw + 7) / 8, mh = (ih + 7) / 8;
            Bytes padded(static_cast<std::size_t>(pw) * ph);
            for (auto& b : padded)
                b = static_cast<std::uint8_t>(kind == 0   ? random() % 64
                                              : kind == 1 ? (random() % 4 == 0 ? random() % 64 : 63)
                                                          : random() % 256);
            std::vector<int> direction(static_cast<std::size_t>(mw) * mh);
            // Directions -1..15, so about one block in 17 has no direction.
            for (auto& d : direction) d = static_cast<int>(random() % 17) - 1;
            const RotatedGridSet grids = binarize_grids(iw);
            Bytes out;
            int bw = 0, bh = 0;
            // Status 0 means success, and the output size must come back as the unpadded image
            // size.
            ASSERT_EQ(binarize_pixels(out, bw, bh, padded, pw, ph, direction, mw, mh, 8, grids), 0);
            ASSERT_EQ(bw, iw);
            ASSERT_EQ(bh, ih);
            EXPECT_EQ(out, reference_binarize(padded, pw, ph, direction, mw, grids))
                << iw << "x" << ih << " kind " << kind;
        }
}

TEST(BinarizePixel, EqualityIsBackgroundAndDarkStripesAreRidge)
{
    // pw is 40 plus 26; the test pixel at (33, 33) sits well inside the 66 by 66 buffer.
    const int iw = 40, pw = 66;
    const RotatedGridSet grids = binarize_grids(iw);
    Bytes padded(66 * 66, 30);
    const int p = 33 * pw + 33;
    EXPECT_EQ(binarize_pixel(padded, p, 0, grids), 255);  // centre row x 9 == total
    for (const int width : {1, 2, 3}) {
        Bytes striped(66 * 66, 50);
        for (int y = 0; y < 66; ++y)
            for (int x = 33; x < 33 + width; ++x) striped[y * pw + x] = 10;
        // With direction 0 the dark stripe through column 33 makes the centre row sum lower than
        // the average row, so the pixel is ridge.
        EXPECT_EQ(binarize_pixel(striped, p, 0, grids), 0) << width;
        // Across the stripe the grid sees no difference between its rows.
        EXPECT_EQ(binarize_pixel(striped, p, 8, grids), 255) << width;
    }
}

// The plain reading of one pass: each row left to right, then each column top
// to bottom, skipping the position after a change.
void reference_fill_pixel_holes(Bytes& image, int w, int h)
{
    // Row step: a pixel that differs from its left neighbour while both neighbours agree takes
    // their value, and the next pixel is skipped; 0 255 0 255 0 changes positions 1 and 3 and
    // becomes all zeros.
    for (int y = 0; y < h; ++y)
        for (int x = 1; x < w - 1; ++x) {
            std::uint8_t* p = &image[y * w + x];
            if (p[-1] != p[0] && p[-1] == p[1]) {
                p[0] = p[-1];
                ++x;
            }
        }
    // The column step runs on the row step's result, with the same rule and skip down each column.
    for (int x = 0; x < w; ++x)
        for (int y = 1; y < h - 1; ++y) {
            std::uint8_t* p = &image[y * w + x];
            if (p[-w] != p[0] && p[-w] == p[w]) {
                p[0] = p[-w];
                ++y;
            }
        }
}

TEST(FillPixelHoles, MatchesThePlainReadingOnRandomImages)
{
    // Sizes across the row chunks of 64 and column strips of 1024; dense
    // images hold long runs of alternating pixels; some hold three values.
    std::mt19937 random(77);
    for (const auto& [w, h] : {std::pair{100, 100},
                               {130, 7},
                               {3, 50},
                               {65, 64},
                               {1, 9},
                               {9, 1},
                               {2, 2},
                               {129, 66},
                               {1100, 5},
                               {2051, 3}})
        for (const int kind : {0, 1, 2})
            for (const int threads : {1, 3}) {
                Bytes image(static_cast<std::size_t>(w) * h);
                // Kind 0 is about one third ridge, kind 1 half and half, and kind 2 uses the three
                // levels 0, 100 and 200.
                for (auto& b : image)
                    b = kind == 0   ? (random() % 3 == 0 ? 0 : 255)
                        : kind == 1 ? (random() % 2 == 0 ? 0 : 255)
                                    : static_cast<std::uint8_t>(random() % 3 * 100);
                Bytes expected = image;
                // Three passes in a row, so later passes start from images that earlier passes
                // already changed; threads 1 and 3 must both match the sequential reading.
                for (int pass = 0; pass < 3; ++pass) {
                    fill_pixel_holes(image, w, h, threads);
                    reference_fill_pixel_holes(expected, w, h);
                    ASSERT_EQ(image, expected)
                        << w << "x" << h << " kind " << kind << " threads " << threads << " pass " << pass;
                }
            }
}

TEST(FillPixelHoles, RowsThenColumnsWithSkips)
{
    struct Case {
        Bytes row, expected;
    };
    // 255 0 0 255 keeps its two-pixel gap, because neither inner pixel has matching neighbours on
    // both sides; two pixels have no inner position at all.
    const Case cases[] = {
        {{0, 255, 0, 255, 0}, {0, 0, 0, 0, 0}},
        {{255, 0, 255, 255}, {255, 255, 255, 255}},
        {{0, 255, 0, 0}, {0, 0, 0, 0}},
        {{255, 0, 0, 255}, {255, 0, 0, 255}},
        {{0, 255}, {0, 255}},
    };
    for (const Case& c : cases) {
        Bytes row = c.row;
        fill_pixel_holes(row, static_cast<int>(row.size()), 1);
        EXPECT_EQ(row, c.expected);
        // The same values as a column go through the column step.
        Bytes column = c.row;
        // Width 1 leaves no inner position in a row, so only the column step acts.
        fill_pixel_holes(column, 1, static_cast<int>(column.size()));
        EXPECT_EQ(column, c.expected);
    }
}

TEST(FillPixelHoles, OnePixelLinesAreErasedInOnePass)
{
    Bytes vertical(7 * 7, 255), horizontal(7 * 7, 255);
    // A line one pixel thick, in column 3 or row 3, on a white 7 by 7 image: the row step erases
    // the vertical line and the column step erases the horizontal one.
    for (int i = 0; i < 7; ++i) {
        vertical[i * 7 + 3] = 0;
        horizontal[3 * 7 + i] = 0;
    }
    fill_pixel_holes(vertical, 7, 7);
    fill_pixel_holes(horizontal, 7, 7);
    EXPECT_EQ(vertical, Bytes(49, 255));
    // The column step cannot change the first and last rows, nor here the
    // end pixels of the line, which lie in the first and last columns.
    Bytes expected(49, 255);
    EXPECT_EQ(horizontal, expected);
}

TEST(BinarizeAlongRidges, StripesFollowTheInputAndMarginsAreBackground)
{
    // Four of the 16 directions, each through stripe_image with a spacing argument of 9.0.
    for (const int direction : {0, 3, 8, 13}) {
        const auto image = testing::stripe_image(120, 104, direction, 9.0);
        int pw = 0, ph = 0;
        const Bytes padded = testing::padded_six_bit(image, pw, ph);
        DirectionTable table;
        DftWaveTable waves;
        RotatedGridSet dft;
        build_direction_table(table, 16);
        build_dft_waves(waves, params::kDftWaveCoefficients, 4, 24);
        build_rotated_grids(dft, 120, 104, 13, params::kGridStartAngle, 16, 24, 24, kOriginWindow);
        BlockMaps maps;
        // The block maps supply the per-block direction that binarize_along_ridges follows; the
        // outer blocks come out with none.
        ASSERT_EQ(make_block_maps(maps, padded, pw, ph, table, waves, dft), 0);
        Bytes out;
        int bw = 0, bh = 0;
        ASSERT_EQ(binarize_along_ridges(out, bw, bh, padded, pw, ph, maps.direction, maps.mw, maps.mh,
                                        binarize_grids(120)),
                  0);
        ASSERT_EQ(bw, 120);
        ASSERT_EQ(bh, 104);
        int mismatches = 0;
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
                const std::uint8_t v = out[y * bw + x];
                // Pixels in the outer ring of blocks have no direction, so they must be
                // background.
                if (x < 8 || y < 8 || x >= 8 * (maps.mw - 1) || y >= 8 * (maps.mh - 1)) {
                    EXPECT_EQ(v, 255) << x << "," << y;
                    continue;
                }
                const int grey = image.pixels[y * 120 + x];
                // Hole filling may pull the pixels next to the margin toward it.
                const bool inner = x > 8 && y > 8 && x < 8 * (maps.mw - 1) - 1 && y < 8 * (maps.mh - 1) - 1;
                // Only clearly dark (below 78) or clearly bright (above 178) pixels are scored
                // against the 128 midpoint, since the grey ramps between stripes may go either
                // way.
                if (inner && (grey < 78 || grey > 178)) mismatches += v != (grey < 128 ? 0 : 255);
            }
        EXPECT_EQ(mismatches, 0) << "direction " << direction;
    }
}

}  // namespace
}  // namespace ridgewise
