// The view's picture as pixels: the image through its colour table with the
// minutiae overlay on top, for writing the overlay to a file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detect/records.h"

namespace ridgewise {

// Top-down RGB, 3 bytes per pixel, no row gaps.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Draws `pixels` (rows in file order, row 0 the bottom of the picture,
// width x height bytes of colour-table indices) upright through
// `colour_table` (256 entries of blue, green, red, reserved), then one red
// stroke and one hollow red circle per minutia at the overlay geometry, with
// a 2-pixel pen. Whatever falls outside the picture is clipped.
RgbImage render_overlay(std::span<const std::uint8_t> pixels, int width, int height,
                        std::span<const std::uint8_t> colour_table, std::span<const Minutia> minutiae,
                        float scale = 1.0f);

}  // namespace ridgewise
