// The DFT powers of many block windows at once. Windows of one block row lie
// 8 pixels apart, so once the padded image is split into 8 planes by x mod 8
// the same grid tap of consecutive windows is consecutive bytes of one plane:
// each tap becomes one vector add across kLaneCount windows. The row sums are
// exact integers and each window's wave sums run in the same order as in
// dft_powers, so the powers are equal bit for bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detect/block_maps.h"
#include "detect/tables.h"

namespace ridgewise {

constexpr int kLaneCount = 16;
constexpr int kLanePlanesNoMemory = -92;

struct LanePlanes {
    int origin_x = 0;     // left edge of lane 0's window; lane l's is origin_x + 8 l
    int plane_width = 0;  // bytes per plane row, with room for a full last chunk
    int height = 0;
    std::vector<std::uint8_t> bytes;  // plane r, row y, column i at (r * height + y) * plane_width + i
    std::vector<std::int32_t> taps;   // per grid, row and column: offset of lane 0's byte from its row
    bool six_bit = false;             // every byte below 64: four taps add up within a byte
};

// True when every byte is below 64.
bool is_six_bit(std::span<const std::uint8_t> bytes);

// True when lane_dft_powers can stand in for dft_powers with these tables.
bool lanes_fit(const DftWaveTable& waves, const RotatedGridSet& grids);

// The rows the grids' taps reach around a window's top row: rows top - above
// to top + below - 1, with the taps placed as prepare_lane_planes places them.
void lane_row_reach(int& above, int& below, int pw, int origin_x, const RotatedGridSet& grids);

// Splits the pw x ph padded image into the planes of windows whose left edges
// are origin_x plus multiples of 8. 0 or -92.
int prepare_lane_planes(LanePlanes& out, std::span<const std::uint8_t> padded, int pw, int ph, int origin_x,
                        const RotatedGridSet& grids);

// powers[l] for the windows with top row wy and left edge origin_x + 8 (first_lane + l),
// l < kLaneCount; each is what dft_powers gives for that window.
void lane_dft_powers(std::span<PowerMatrix, kLaneCount> powers, const LanePlanes& planes, int wy,
                     int first_lane, const DftWaveTable& waves);

}  // namespace ridgewise
