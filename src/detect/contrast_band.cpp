/*
 * Counts histograms over the 64 scanned levels for 24 x 24 windows of the padded image and hands
 * them to low_contrast_of_histogram, so that windows on the 8-pixel raster share their counting.
 * is_low picks a path from the window's position. Windows on the raster in both axes use
 * cell_histogram, windows on it only in x use band_histogram, and the rest use
 * window_is_low_contrast. The caches are tagged by row (cell_rows_, stack_row_, band_row_) and
 * filled lazily, so consecutive block rows share two of their three cell rows.
 */
#include "detect/contrast_band.h"

#include <algorithm>
#include <cstring>

#include "detect/allocation.h"
#include "detect/block_lanes.h"
#include "detect/block_maps.h"
#include "detect/geometry.h"

namespace ridgewise {

namespace {

constexpr int kN = params::kDftWindowSize;
constexpr int kBins = params::kLowContrastBins;

// Levels above the 64 scanned ones are counted nowhere, as in the window's own
// histogram where their bins are never read; six-bit images need no test.
template <class Count>
void count_pixels(Count* bins, const std::uint8_t* pixel, int n, bool six_bit)
{
    // Cells count into bytes and the band into 16-bit words; a bin holds at most 64 or 192 pixels,
    // which fits either.
    if (six_bit)
        for (int c = 0; c < n; ++c) ++bins[pixel[c]];
    else
        for (int c = 0; c < n; ++c)
            if (pixel[c] < kBins) ++bins[pixel[c]];
}

// One column's bins of three cell rows, in separate buffers.
void stack_cells(std::uint8_t* __restrict stack, const std::uint8_t* __restrict a,
                 const std::uint8_t* __restrict b, const std::uint8_t* __restrict c)
{
    for (int i = 0; i < kBins; ++i) stack[i] = static_cast<std::uint8_t>(a[i] + b[i] + c[i]);
}

}  // namespace

// groups_ counts whole 8-column groups from origin to the right edge, at least 0; pw 100 and
// origin 4 give 12.
ContrastBand::ContrastBand(std::span<const std::uint8_t> padded, int pw, int ph, int origin)
    : padded_(padded),
      pw_(pw),
      ph_(ph),
      origin_(origin),
      groups_(std::max(0, (pw - origin) / kCell)),
      six_bit_(is_six_bit(padded))
{
}

int ContrastBand::cell_row(const std::uint8_t*& cells, int j)
{
    const auto size = static_cast<std::size_t>(groups_) * kBins;
    // Allocated on first use; every later call reuses the same three slots.
    if (cells_.empty() && !try_assign(cells_, 3 * size)) return kContrastBandNoMemory;
    std::uint8_t* slot = cells_.data() + static_cast<std::size_t>(j % 3) * size;
    cells = slot;
    // Row j lives in slot j % 3, so rows j, j+1 and j+2 never evict each other; a cached row
    // returns without recounting.
    if (cell_rows_[static_cast<std::size_t>(j % 3)] == j) return 0;
    std::fill_n(slot, size, std::uint8_t{0});
    // Example: j = 5 goes to slot 2 and counts pixel rows origin_ + 40 to origin_ + 47.
    const int top = origin_ + j * kCell;
    for (int row = top; row < top + kCell; ++row) {
        const std::uint8_t* pixel = padded_.data() + static_cast<std::ptrdiff_t>(row) * pw_ + origin_;
        for (int g = 0; g < groups_; ++g, pixel += kCell)
            count_pixels(slot + g * kBins, pixel, kCell, six_bit_);
    }
    cell_rows_[static_cast<std::size_t>(j % 3)] = j;
    return 0;
}

int ContrastBand::count_band(int wy)
{
    if (band_.empty() && !try_assign(band_, static_cast<std::size_t>(groups_) * kBins))
        return kContrastBandNoMemory;
    std::fill(band_.begin(), band_.end(), std::uint16_t{0});
    for (int row = wy; row < wy + kN; ++row) {
        const std::uint8_t* pixel = padded_.data() + static_cast<std::ptrdiff_t>(row) * pw_ + origin_;
        for (int g = 0; g < groups_; ++g, pixel += kCell)
            count_pixels(band_.data() + g * kBins, pixel, kCell, six_bit_);
    }
    band_row_ = wy;
    return 0;
}

int ContrastBand::cell_histogram(Histogram& histogram, int first, int wy)
{
    const int j = (wy - origin_) / kCell;
    const auto size = static_cast<std::size_t>(groups_) * kBins;
    if (stack_row_ != j) {
        // Three cells of a column hold at most 192 pixels: the stack of a
        // column of cells fits in bytes.
        const std::uint8_t* rows[3] = {};
        // Fetching rows j to j+2 can evict only the slot of row j-1.
        for (int t = 0; t < 3; ++t)
            if (const int rc = cell_row(rows[t], j + t); rc != 0) return rc;
        if (stack_.empty() && !try_assign(stack_, size)) return kContrastBandNoMemory;
        for (std::size_t g = 0; g < size; g += kBins)
            stack_cells(stack_.data() + g, rows[0] + g, rows[1] + g, rows[2] + g);
        stack_row_ = j;
    }
    // Sixteen bins per vector operation: three stacks widened and added.
    using Bins = std::uint8_t __attribute__((vector_size(16)));
    using Sums = std::uint16_t __attribute__((vector_size(32)));
    Sums sums[kBins / 16] = {};
    const std::uint8_t* stack = stack_.data() + static_cast<std::ptrdiff_t>(first) * kBins;
    // The stacks of groups first, first+1 and first+2 are added, widened to 16 bits because their
    // sum can reach 576.
    for (int c = 0; c < 3 * kBins; c += kBins)
        for (int v = 0; v < kBins / 16; ++v) {
            Bins counts;
            std::memcpy(&counts, stack + c + 16 * v, sizeof counts);
            sums[v] += __builtin_convertvector(counts, Sums);
        }
    std::memcpy(histogram.data(), sums, sizeof sums);
    return 0;
}

int ContrastBand::band_histogram(Histogram& histogram, int first, int wy)
{
    if (wy != band_row_)
        if (const int rc = count_band(wy); rc != 0) return rc;
    const std::uint16_t* a = band_.data() + static_cast<std::ptrdiff_t>(first) * kBins;
    for (int b = 0; b < kBins; ++b)
        histogram[b] = static_cast<std::uint16_t>(a[b] + a[b + kBins] + a[b + 2 * kBins]);
    return 0;
}

int ContrastBand::is_low(int origin)
{
    const int wx = origin % pw_;
    const int wy = origin / pw_;
    const int first = (wx - origin_) / kCell;
    // The window falls back to the direct count when it starts left of the raster or off it in x,
    // reaches past the last whole group, or runs past the bottom.
    if (wx < origin_ || (wx - origin_) % kCell != 0 || first + 3 > groups_ || wy + kN > ph_)
        return window_is_low_contrast(origin, kN, padded_, pw_, ph_);
    Histogram histogram;
    // A top row on the raster uses the stacked cells; any other top row, such as the last block
    // row, uses the band.
    const int rc = wy >= origin_ && (wy - origin_) % kCell == 0 ? cell_histogram(histogram, first, wy)
                                                                : band_histogram(histogram, first, wy);
    if (rc != 0) return rc;

    return low_contrast_of_histogram(histogram.data(), kN);
}

}  // namespace ridgewise
