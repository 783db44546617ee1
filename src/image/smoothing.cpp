#include "image/smoothing.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

namespace ridgewise {

void smooth_pixels(std::span<std::uint8_t> pixels, std::span<std::uint8_t> scratch, int width, int height,
                   int file_height)
{
    if (width <= 0 || height <= 0) return;
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    assert(pixels.size() >= size && scratch.size() >= size);
    assert(file_height <= height);

    // The copy keeps the border (first and last row, first and last column)
    // exactly as it was; only the inner pixels are overwritten below.
    std::copy_n(pixels.begin(), size, scratch.begin());
    const auto stride = static_cast<std::size_t>(width);
    for (int i = 1; i + 1 < file_height; ++i) {
        const std::uint8_t* above = pixels.data() + (static_cast<std::size_t>(i) - 1) * stride;
        const std::uint8_t* row = above + stride;
        const std::uint8_t* below = row + stride;
        std::uint8_t* out = scratch.data() + static_cast<std::size_t>(i) * stride;
        for (int j = 1; j + 1 < width; ++j) {
            const unsigned sum = above[j - 1] + above[j] + above[j + 1] + row[j - 1] + row[j] + row[j + 1] +
                                 below[j - 1] + below[j] + below[j + 1];
            out[j] = static_cast<std::uint8_t>(sum / 9);
        }
    }
    std::copy_n(scratch.begin(), size, pixels.begin());
}

}  // namespace ridgewise
