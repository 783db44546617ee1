// The input of the Enroll target: one byte each for the width and height of a
// small bitmap, then its stored pixel rows (bottom-up, padded to 4 bytes). Rows
// the input lacks load as zero, as a short bitmap file does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/bmp_bytes.h"

namespace ridgewise::fuzz {

// Large enough for every size rule of the detector, small enough for thousands of runs.
constexpr int kLargestEnrollSide = 128;

inline testing::Bytes enroll_bitmap(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return {};
    const int width = 1 + data[0] % kLargestEnrollSide;
    const int height = 1 + data[1] % kLargestEnrollSide;
    const std::size_t stored =
        static_cast<std::size_t>(testing::padded(width)) * static_cast<std::size_t>(height);
    testing::Bytes pixels(data + 2, data + 2 + std::min(size - 2, stored));
    return testing::make_bmp({.width = width, .height = height, .data = pixels});
}

// The input that enroll_bitmap turns into a width x height bitmap of these stored rows.
inline testing::Bytes enroll_input(int width, int height, const testing::Bytes& stored_rows)
{
    testing::Bytes input{static_cast<std::uint8_t>(width - 1), static_cast<std::uint8_t>(height - 1)};
    input.insert(input.end(), stored_rows.begin(), stored_rows.end());
    return input;
}

}  // namespace ridgewise::fuzz
