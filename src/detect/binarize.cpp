#include "detect/binarize.h"

#include <algorithm>
#include <cstring>

#include "detect/allocation.h"
#include "detect/block_lanes.h"
#include "detect/geometry.h"
#include "detect/parameters.h"
#include "detect/row_split.h"

namespace ridgewise {

namespace {

// On x86-64 a second copy of the lane loops for AVX2, picked at run time.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define RIDGEWISE_BINARIZE_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef RIDGEWISE_BINARIZE_CLONES
#define RIDGEWISE_BINARIZE_CLONES
#endif

int centre_row(int grid_height)
{
    return round_to_int(truncate_precision((grid_height - 1) / 2.0));
}

// The decision for one pixel; the offsets keep every read inside the padding.
inline std::uint8_t threshold_along_grid(const std::uint8_t* pixel, const int* grid, int grid_width,
                                         int grid_height, int centre)
{
    int total = 0;
    int centre_sum = 0;
    for (int r = 0; r < grid_height; ++r) {
        int sum = 0;
        for (int k = 0; k < grid_width; ++k) sum += pixel[grid[r * grid_width + k]];
        total += sum;
        centre_sum = r == centre ? sum : centre_sum;
    }
    return centre_sum * grid_height < total ? kBinaryRidge : kBinaryBackground;
}

// Lanes of consecutive pixels that share a grid: each tap is one vector add
// across them. The sums are the same integers as threshold_along_grid's.
constexpr int kTapsAcross = params::kBinarizeGridWidth;
constexpr int kTapRows = params::kBinarizeGridHeight;

template <int L>
inline void threshold_lanes(std::uint8_t* target, const std::uint8_t* pixel, const int* grid, int centre)
{
    std::uint16_t total[L] = {};
    std::uint16_t centre_sum[L] = {};
    for (int r = 0; r < kTapRows; ++r) {
        std::uint16_t sum[L] = {};
        for (int k = 0; k < kTapsAcross; ++k) {
            const std::uint8_t* tap = pixel + grid[r * kTapsAcross + k];
            for (int l = 0; l < L; ++l) sum[l] = static_cast<std::uint16_t>(sum[l] + tap[l]);
        }
        for (int l = 0; l < L; ++l) total[l] = static_cast<std::uint16_t>(total[l] + sum[l]);
        if (r == centre) std::copy_n(sum, L, centre_sum);
    }
    for (int l = 0; l < L; ++l)
        target[l] = centre_sum[l] * kTapRows < total[l] ? kBinaryRidge : kBinaryBackground;
}

// Six-bit pixels: a grid row's seven taps add up to at most 441, so four are
// added in bytes (at most 252) and three (189) before widening. The sums are
// threshold_lanes' integers, for 16 or 8 lanes.
static_assert(kTapsAcross == 7);
using PixelBytes16 = std::uint8_t __attribute__((vector_size(16)));
using PixelSums16 = std::uint16_t __attribute__((vector_size(32)));
using PixelBytes8 = std::uint8_t __attribute__((vector_size(8)));
using PixelSums8 = std::uint16_t __attribute__((vector_size(16)));

template <class PixelBytes, class PixelSums>
inline void threshold_six_bit_lanes(std::uint8_t* target, const std::uint8_t* pixel, const int* grid,
                                    int centre)
{
    constexpr int L = sizeof(PixelBytes);
    const auto tap = [pixel](int offset) {
        PixelBytes v;
        std::memcpy(&v, pixel + offset, sizeof v);
        return v;
    };
    PixelSums total = {};
    PixelSums centre_sum = {};
    for (int r = 0; r < kTapRows; ++r, grid += kTapsAcross) {
        const PixelBytes four = tap(grid[0]) + tap(grid[1]) + tap(grid[2]) + tap(grid[3]);
        const PixelBytes three = tap(grid[4]) + tap(grid[5]) + tap(grid[6]);
        const PixelSums sum =
            __builtin_convertvector(four, PixelSums) + __builtin_convertvector(three, PixelSums);
        total += sum;
        if (r == centre) centre_sum = sum;
    }
    const auto ridge = centre_sum * static_cast<std::uint16_t>(kTapRows) < total;
    for (int l = 0; l < L; ++l) target[l] = ridge[l] ? kBinaryRidge : kBinaryBackground;
}

// The pixels x0..x1-1 of one row that share grid: sixteen, then eight at a
// time, the rest one by one.
RIDGEWISE_BINARIZE_CLONES void threshold_run(std::uint8_t* target, const std::uint8_t* source, int x0, int x1,
                                             const int* grid, int centre, bool six_bit)
{
    int x = x0;
    if (six_bit) {
        for (; x + 16 <= x1; x += 16)
            threshold_six_bit_lanes<PixelBytes16, PixelSums16>(target + x, source + x, grid, centre);
        for (; x + 8 <= x1; x += 8)
            threshold_six_bit_lanes<PixelBytes8, PixelSums8>(target + x, source + x, grid, centre);
    }
    for (; x + 16 <= x1; x += 16) threshold_lanes<16>(target + x, source + x, grid, centre);
    for (; x + 8 <= x1; x += 8) threshold_lanes<8>(target + x, source + x, grid, centre);
    for (; x < x1; ++x) target[x] = threshold_along_grid(source + x, grid, kTapsAcross, kTapRows, centre);
}

}  // namespace

std::uint8_t binarize_pixel(std::span<const std::uint8_t> padded, int p, int d, const RotatedGridSet& grids)
{
    return threshold_along_grid(padded.data() + p, grids.grids[d].data(), grids.grid_width, grids.grid_height,
                                centre_row(grids.grid_height));
}

int binarize_pixels(std::vector<std::uint8_t>& out, int& bw, int& bh, std::span<const std::uint8_t> padded,
                    int pw, int ph, std::span<const int> direction, int mw, int /*mh*/, int block_size,
                    const RotatedGridSet& grids, int threads)
{
    const int pad = grids.pad;
    const int width = pw - 2 * pad;
    const int height = ph - 2 * pad;
    std::vector<std::uint8_t> image;
    if (!try_assign(image, static_cast<std::size_t>(width) * height, kBinaryBackground))
        return kBinaryImageNoMemory;

    const int centre = centre_row(grids.grid_height);
    const bool lanes = grids.grid_width == kTapsAcross && grids.grid_height == kTapRows;
    const bool six_bit = is_six_bit(padded);
    split_rows(height, threads, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const int* block_row = direction.data() + (y / block_size) * mw;
            const std::uint8_t* source = padded.data() + (y + pad) * pw + pad;
            std::uint8_t* target = image.data() + static_cast<std::size_t>(y) * width;
            // One direction lookup per run of pixels in blocks of the same direction.
            for (int x0 = 0; x0 < width;) {
                const int d = block_row[x0 / block_size];
                int x1 = std::min(x0 + block_size, width);
                while (x1 < width && block_row[x1 / block_size] == d) x1 = std::min(x1 + block_size, width);
                if (d != -1) {  // else already background
                    const int* grid = grids.grids[d].data();
                    if (lanes)
                        threshold_run(target, source, x0, x1, grid, centre, six_bit);
                    else
                        for (int x = x0; x < x1; ++x)
                            target[x] = threshold_along_grid(source + x, grid, grids.grid_width,
                                                             grids.grid_height, centre);
                }
                x0 = x1;
            }
        }
        return 0;
    });
    out = std::move(image);
    bw = width;
    bh = height;
    return 0;
}

namespace {

std::uint64_t eight_bytes(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Fixed-width lanes, so that the loops are vectorised.
constexpr int kHoleLanes = 64;

template <int L>
inline void find_row_holes(std::uint8_t* holes, const std::uint8_t* pixel)
{
    for (int i = 0; i < L; ++i)
        holes[i] = static_cast<std::uint8_t>((pixel[i - 1] != pixel[i]) & (pixel[i - 1] == pixel[i + 1]));
}

// A filled pixel is never read again before the walk has passed it (the next
// pixel is skipped), so the holes of a chunk can be found from its values
// before any of them changes; the walk then only applies the skips.
RIDGEWISE_BINARIZE_CLONES void fill_row_holes(std::uint8_t* row, int w)
{
    std::uint8_t holes[kHoleLanes];
    int x = 1;
    for (int x0 = 1; x0 < w - 1; x0 += kHoleLanes) {
        const int n = std::min(kHoleLanes, w - 1 - x0);
        if (n == kHoleLanes)
            find_row_holes<kHoleLanes>(holes, row + x0);
        else
            for (int i = 0; i < n; ++i) find_row_holes<1>(holes + i, row + x0 + i);
        while (x < x0 + n) {
            if (x + 8 <= x0 + n && eight_bytes(holes + (x - x0)) == 0) {
                x += 8;
            } else if (holes[x - x0] != 0) {
                row[x] = row[x - 1];
                x += 2;
            } else {
                x += 1;
            }
        }
    }
}

// skip is 0 or 255 per column: 255 where the pixel above was just filled.
// The rows are w >= L bytes apart, so the pointers never overlap.
template <int L>
inline void fill_column_lanes(std::uint8_t* __restrict row, const std::uint8_t* __restrict up,
                              const std::uint8_t* __restrict down, std::uint8_t* __restrict skip)
{
    for (int i = 0; i < L; ++i) {
        const auto fill =
            static_cast<std::uint8_t>(-((skip[i] == 0) & (up[i] != row[i]) & (up[i] == down[i])));
        row[i] = static_cast<std::uint8_t>((row[i] & ~fill) | (up[i] & fill));
        skip[i] = fill;
    }
}

// Columns walk down together, each keeping its own skip; the rows above were
// final when read, as in a walk down one column.
RIDGEWISE_BINARIZE_CLONES void fill_column_holes(std::span<std::uint8_t> image, int w, int h, int x0, int x1)
{
    for (; x0 < x1; x0 += kHoleLanes) {
        const int n = std::min(kHoleLanes, x1 - x0);
        std::uint8_t skip[kHoleLanes] = {};
        for (int y = 1; y < h - 1; ++y) {
            std::uint8_t* row = image.data() + static_cast<std::size_t>(y) * w + x0;
            if (n == kHoleLanes)
                fill_column_lanes<kHoleLanes>(row, row - w, row + w, skip);
            else
                for (int i = 0; i < n; ++i) fill_column_lanes<1>(row + i, row + i - w, row + i + w, skip + i);
        }
    }
}

}  // namespace

void fill_pixel_holes(std::span<std::uint8_t> image, int w, int h, int threads)
{
    split_rows(h, threads, [&](int first, int last) {
        for (int y = first; y < last; ++y) fill_row_holes(image.data() + static_cast<std::size_t>(y) * w, w);
        return 0;
    });
    split_rows(w, threads, [&](int first, int last) {
        fill_column_holes(image, w, h, first, last);
        return 0;
    });
}

int binarize_along_ridges(std::vector<std::uint8_t>& out, int& bw, int& bh,
                          std::span<const std::uint8_t> padded, int pw, int ph,
                          std::span<const int> direction, int mw, int mh, const RotatedGridSet& grids,
                          int threads)
{
    std::vector<std::uint8_t> image;
    int width = 0;
    int height = 0;
    if (const int rc = binarize_pixels(image, width, height, padded, pw, ph, direction, mw, mh,
                                       params::kBlockSize, grids, threads);
        rc != 0)
        return rc;
    for (int pass = 0; pass < params::kHoleFillingPasses; ++pass)
        fill_pixel_holes(image, width, height, threads);
    out = std::move(image);
    bw = width;
    bh = height;
    return 0;
}

}  // namespace ridgewise
