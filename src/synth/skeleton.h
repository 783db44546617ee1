// Thinning a binary ridge picture and reading its minutiae.
#pragma once

#include <cstdint>
#include <vector>

namespace ridgewise::synth {

// A binary picture (1 ridge, 0 background), row 0 at the top.
struct BinaryImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    BinaryImage() = default;
    BinaryImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}

    std::uint8_t at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0
                                                           : pixels[static_cast<std::size_t>(y) * width + x];
    }
    void set(int x, int y, std::uint8_t v) { pixels[static_cast<std::size_t>(y) * width + x] = v; }
};

// A ground-truth minutia. `angle` is the minutia direction in radians,
// 0 toward the top of the picture and growing clockwise (the program's
// direction convention before quantising to 0..31); it points from the
// feature into the ridge (ending) or the valley (bifurcation) that ends there.
struct SynthMinutia {
    double x = 0.0;
    double y = 0.0;  // row, counted from the top of the picture
    double angle = 0.0;
    int type = 1;  // 1 ridge ending, 0 bifurcation
};

// The minutia direction in the program's 0..31 steps.
int direction_steps(double angle);

// One-pixel-wide, 8-connected skeleton of the ridges.
BinaryImage thin_ridges(const BinaryImage& ridges);

// Number of ridge runs around a skeleton pixel: 1 at an ending, 2 along a
// ridge, 3 or more at a bifurcation.
int crossing_number(const BinaryImage& skeleton, int x, int y);

// Endings and bifurcations of the skeleton, with directions traced along it.
// Spurs shorter than `min_branch` pixels are cut from the skeleton first
// (their ending and fork are no minutiae); features closer than `margin` to
// the picture's border are left out.
std::vector<SynthMinutia> read_minutiae(BinaryImage& skeleton, int min_branch, int margin);

}  // namespace ridgewise::synth
