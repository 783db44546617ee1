// Two-valued ridge image from the padded 6-bit image: each pixel is compared
// along its block's ridge direction with its neighbourhood, then single-pixel
// irregularities are filled.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detect/tables.h"

namespace ridgewise {

constexpr int kBinaryImageNoMemory = -600;

constexpr std::uint8_t kBinaryRidge = 0;
constexpr std::uint8_t kBinaryBackground = 255;

// Output is the unpadded size, bw x bh: 0 ridge, 255 valley or background.
// Rows (and columns when filling) are split over `threads` threads; the
// output does not depend on it.
int binarize_along_ridges(std::vector<std::uint8_t>& out, int& bw, int& bh,
                          std::span<const std::uint8_t> padded, int pw, int ph,
                          std::span<const int> direction, int mw, int mh, const RotatedGridSet& grids,
                          int threads = 1);

// Before hole filling. A pixel's block is plain division by block_size.
int binarize_pixels(std::vector<std::uint8_t>& out, int& bw, int& bh, std::span<const std::uint8_t> padded,
                    int pw, int ph, std::span<const int> direction, int mw, int mh, int block_size,
                    const RotatedGridSet& grids, int threads = 1);

// 0 when the grid row through the pixel at padded index p is darker than the
// average row of grid d, else 255.
std::uint8_t binarize_pixel(std::span<const std::uint8_t> padded, int p, int d, const RotatedGridSet& grids);

// One pass: along every row, then along every column, a pixel between two equal
// neighbours that differ from it takes their value.
void fill_pixel_holes(std::span<std::uint8_t> image, int w, int h, int threads = 1);

}  // namespace ridgewise
