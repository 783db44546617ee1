// The low-contrast test of the block windows that share one top row. A window
// on the 8-pixel raster is the union of three 8-column groups of that row's
// 24-pixel band, so each group's histogram is counted once per band and a
// window's histogram is the sum of three. The counts are window_is_low_contrast's
// counts, so every decision is the same.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detect/parameters.h"

namespace ridgewise {

constexpr int kContrastBandNoMemory = -93;

class ContrastBand {
  public:
    // origin_x: left edge of the raster's first window.
    ContrastBand(std::span<const std::uint8_t> padded, int pw, int ph, int origin_x);

    // window_is_low_contrast for the 24 x 24 window at origin.
    int is_low(int origin);

  private:
    static constexpr int kGroup = 8;
    static constexpr int kBins = params::kLowContrastBins;
    int count_band(int wy);

    std::span<const std::uint8_t> padded_;
    int pw_, ph_, origin_x_, groups_;
    int band_row_ = -1;
    std::vector<std::uint16_t> counts_;  // group g, bin b at g * kBins + b
};

}  // namespace ridgewise
