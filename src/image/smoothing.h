// The 3 x 3 mean that runs once over every image before detection.
#pragma once

#include <cstdint>
#include <span>

namespace ridgewise {

// One pass over `pixels` (rows of `width` bytes): every inner pixel of rows
// 1..file_height-2 and columns 1..width-2 becomes the integer mean of its
// 3 x 3 neighbourhood in the unsmoothed image; row 0, row file_height-1,
// column 0 and column width-1 are kept. `scratch` is the working copy and must
// be as large as `pixels`. Images under 3 rows or columns come out unchanged.
void smooth_pixels(std::span<std::uint8_t> pixels, std::span<std::uint8_t> scratch, int width, int height,
                   int file_height);

}  // namespace ridgewise
