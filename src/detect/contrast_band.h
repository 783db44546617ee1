// The low-contrast test of the block windows. A window on the 8-pixel raster
// is the union of 3 x 3 cells of 8 x 8 pixels, so each cell's histogram is
// counted once (three rows of cells are kept), the three cells of each column
// are stacked once per block row, and a window's histogram is the sum of three
// stacks. A window whose top row is off the raster (the last block row)
// sums three 8-column groups of its own 24-row band instead, and one off the
// raster in x counts its own pixels. The counts are those of
// window_is_low_contrast, so every decision is the same.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "detect/parameters.h"

namespace ridgewise {

constexpr int kContrastBandNoMemory = -93;

class ContrastBand {
  public:
    // origin: left edge and top row of the raster's first window.
    ContrastBand(std::span<const std::uint8_t> padded, int pw, int ph, int origin);

    // window_is_low_contrast for the 24 x 24 window at origin.
    int is_low(int origin);

  private:
    static constexpr int kCell = 8;
    static constexpr int kBins = params::kLowContrastBins;
    static_assert(kBins % 16 == 0);
    using Histogram = std::array<std::uint16_t, kBins>;

    int cell_row(const std::uint8_t*& cells, int j);
    int count_band(int wy);
    int band_histogram(Histogram& histogram, int first, int wy);
    int cell_histogram(Histogram& histogram, int first, int wy);

    std::span<const std::uint8_t> padded_;
    int pw_, ph_, origin_, groups_;
    bool six_bit_;
    std::vector<std::uint8_t> cells_;  // ring of 3 cell rows: slot, group, bin
    std::array<int, 3> cell_rows_{-1, -1, -1};
    std::vector<std::uint8_t> stack_;  // group, bin: the three cell rows from stack_row_ down
    int stack_row_ = -1;
    std::vector<std::uint16_t> band_;  // group, bin of the band below band_row_
    int band_row_ = -1;
};

}  // namespace ridgewise
