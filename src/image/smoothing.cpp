#include "image/smoothing.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

namespace ridgewise {

namespace {

#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define RIDGEWISE_SMOOTH_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef RIDGEWISE_SMOOTH_CLONES
#define RIDGEWISE_SMOOTH_CLONES
#endif

// The sums fit 16 bits (9 x 255), and a fixed width lets the compiler
// vectorise the loop, division by 9 included; the means are the same integers.
template <int L>
inline void mean_lanes(std::uint8_t* __restrict out, const std::uint8_t* above, const std::uint8_t* row,
                       const std::uint8_t* below)
{
    for (int j = 0; j < L; ++j) {
        const auto sum =
            static_cast<std::uint16_t>(above[j - 1] + above[j] + above[j + 1] + row[j - 1] + row[j] +
                                       row[j + 1] + below[j - 1] + below[j] + below[j + 1]);
        out[j] = static_cast<std::uint8_t>(sum / 9);
    }
}

RIDGEWISE_SMOOTH_CLONES void mean_row(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row,
                                      const std::uint8_t* below, int width)
{
    constexpr int kLanes = 32;
    int j = 1;
    for (; j + kLanes < width; j += kLanes) mean_lanes<kLanes>(out + j, above + j, row + j, below + j);
    for (; j + 1 < width; ++j) mean_lanes<1>(out + j, above + j, row + j, below + j);
}

}  // namespace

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
        mean_row(scratch.data() + static_cast<std::size_t>(i) * stride, above, above + stride,
                 above + 2 * stride, width);
    }
    std::copy_n(scratch.begin(), size, pixels.begin());
}

}  // namespace ridgewise
