// Per-block maps of the padded 6-bit image: for every 8 x 8 block a 24 x 24
// window decides low contrast, or a 16-direction DFT decides the ridge
// direction; blocks where no direction wins are low-flow. make_block_maps then
// refines the directions and derives the high-curvature map.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "detect/geometry.h"
#include "detect/parameters.h"
#include "detect/records.h"
#include "detect/tables.h"

namespace ridgewise {

constexpr int kImageTooSmall = -80;
constexpr int kBlockOffsetsNoMemory = -81;
constexpr int kImageBelowWindowReach = -582;
constexpr int kDftGridsNotSquare = -90;
constexpr int kRowSumsNoMemory = -91;
constexpr int kNoLowContrastLevel = -510;
constexpr int kNoHighContrastLevel = -511;
constexpr int kBlockMapsGridsNotSquare = -540;
constexpr int kDirectionMapNoMemory = -550;
constexpr int kLowContrastMapNoMemory = -551;
constexpr int kLowFlowMapNoMemory = -552;

// The power matrix and the statistics are fixed-size and live on the stack, so
// they cannot fail to allocate and are reused for every block of an image.
// power[w][d]: power of wave w across the window's rows rotated to direction d.
using PowerMatrix = std::array<std::array<double, params::kDirectionCount>, params::kDftWaveCount>;

// Waves 1..3 (entry k is wave k + 1); wave 0 only vetoes low-frequency blocks.
constexpr int kStatisticsWaves = params::kDftWaveCount - 1;
struct PowerStatistics {
    std::array<int, kStatisticsWaves> order{};  // entries by decreasing maximum x normalised
    std::array<double, kStatisticsWaves> maxima{};
    std::array<int, kStatisticsWaves> directions{};
    std::array<double, kStatisticsWaves> normalised{};
};

// 0 when an image of iw x ih can be mapped; -80 below one block, -582 below the
// size at which the clamped DFT windows stay inside the padding.
int check_image_size(int iw, int ih);

// The padded image is pw x ph with the DFT grids' pad on every side. Block
// rows are split over `threads` threads; the maps do not depend on it.
int make_block_maps(BlockMaps& out, std::span<const std::uint8_t> padded, int pw, int ph,
                    const DirectionTable& directions, const DftWaveTable& waves, const RotatedGridSet& grids,
                    int threads = 1);

// Index in the padded image of each block's top-left pixel. The last column and
// row of blocks end flush with the image's right and bottom edges.
int block_origins(std::vector<int>& offsets, int& mw, int& mh, int iw, int ih, int pad, int block_size);

// Direction, low-contrast and low-flow maps before refinement.
int initial_maps(DirectionMap& direction, LowContrastMap& low_contrast, LowFlowMap& low_flow,
                 std::span<const int> offsets, int mw, int mh, std::span<const std::uint8_t> padded, int pw,
                 int ph, const DftWaveTable& waves, const RotatedGridSet& grids, int threads = 1);

// Top-left pixel of the DFT window of the block at offset, kept inside the image.
int clamped_window_origin(int block_offset, int pw, int ph, int pad);

// 1 when the n x n window at origin has too narrow a spread of grey levels.
int window_is_low_contrast(int origin, int n, std::span<const std::uint8_t> padded, int pw, int ph);

// The same decision from the window's histogram of its first kLowContrastBins levels.
template <typename Count>
int low_contrast_of_histogram(const Count* histogram, int n)
{
    const int threshold = round_to_int(truncate_precision((n * n - 1) * params::kLowContrastPercentile));
    int low = -1;
    for (int bin = 0, sum = 0; bin < params::kLowContrastBins; ++bin) {
        sum += histogram[bin];
        if (sum >= threshold) {
            low = bin;
            break;
        }
    }
    if (low < 0) return kNoLowContrastLevel;
    int high = -1;
    for (int bin = params::kLowContrastBins - 1, sum = 0; bin >= 0; --bin) {
        sum += histogram[bin];
        if (sum >= threshold) {
            high = bin;
            break;
        }
    }
    if (high < 0) return kNoHighContrastLevel;
    return high - low < params::kLowContrastSpread ? 1 : 0;
}

// row_sums is scratch space the caller keeps across blocks.
int dft_powers(PowerMatrix& power, std::vector<int>& row_sums, std::span<const std::uint8_t> padded,
               int origin, int pw, int ph, const DftWaveTable& waves, const RotatedGridSet& grids);

void sum_grid_rows(std::span<int> row_sums, const std::uint8_t* window_origin, std::span<const int> grid,
                   int n);

void wave_power(double& power, std::span<const int> row_sums, const DftWave& wave, int wave_length);

int power_statistics(PowerStatistics& stats, const PowerMatrix& power, int first_wave, int wave_count,
                     int direction_count);

// Direction 0..15 of the strongest convincing wave, or -1.
int primary_direction(const PowerMatrix& power, const PowerStatistics& stats, int wave_count);

// Direction of a weaker peak with a strong shoulder on exactly one side (ridges
// that fork inside the window), or -1.
int fork_direction(const PowerMatrix& power, const PowerStatistics& stats, int wave_count);

}  // namespace ridgewise
