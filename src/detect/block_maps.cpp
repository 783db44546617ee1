/*
 * Builds the per-block maps of a padded image: block origins first, then for each block either a
 * low-contrast verdict from a grey-level histogram of its window or a ridge direction from DFT
 * powers over rotated grids, then refinement passes and the high-curvature map. initial_maps hands
 * block rows to split_rows; each BlockRows call walks its rows in bands and, where lane planes can
 * be built, takes the powers of windows on the 8-pixel raster sixteen at a time from
 * lane_dft_powers, and others from dft_powers. Every map is built in locals and moved into the
 * caller's outputs only after all steps return 0.
 */
#include "detect/block_maps.h"

#include <cmath>

#include "detect/allocation.h"
#include "detect/block_lanes.h"
#include "detect/contrast_band.h"
#include "detect/curvature.h"
#include "detect/geometry.h"
#include "detect/refine_directions.h"
#include "detect/row_split.h"

namespace ridgewise {

// The one-block test runs first, so an image narrower than a block reports kImageTooSmall even
// when it is also below the minimum side.
int check_image_size(int iw, int ih)
{
    if (iw < params::kBlockSize || ih < params::kBlockSize) return kImageTooSmall;
    if (iw < params::kMinimumImageSide || ih < params::kMinimumImageSide) return kImageBelowWindowReach;
    return 0;
}

// Each refinement reads the map the step before left. clear_margin_blocks runs before
// high_curvature_map, so curvature is computed from the cleared margin. On any nonzero code, out
// is left untouched.
int make_block_maps(BlockMaps& out, std::span<const std::uint8_t> padded, int pw, int ph,
                    const DirectionTable& directions, const DftWaveTable& waves, const RotatedGridSet& grids,
                    int threads)
{
    if (grids.grid_width != grids.grid_height) return kBlockMapsGridsNotSquare;
    // The image size without padding: for example, pw 300 with a pad of 10 gives iw 280.
    const int iw = pw - 2 * grids.pad;
    const int ih = ph - 2 * grids.pad;
    if (const int rc = check_image_size(iw, ih); rc != 0) return rc;

    BlockMaps maps;
    std::vector<int> offsets;
    if (const int rc = block_origins(offsets, maps.mw, maps.mh, iw, ih, grids.pad, params::kBlockSize);
        rc != 0)
        return rc;
    if (const int rc = initial_maps(maps.direction, maps.low_contrast, maps.low_flow, offsets, maps.mw,
                                    maps.mh, padded, pw, ph, waves, grids, threads);
        rc != 0)
        return rc;
    if (const int rc = close_low_flow_map(maps.low_flow, maps.mw, maps.mh); rc != 0) return rc;
    remove_inconsistent_directions(maps.direction, maps.mw, maps.mh, directions);
    smooth_directions(maps.direction, maps.low_contrast, maps.mw, maps.mh, directions);
    if (const int rc = fill_invalid_directions(maps.direction, maps.low_contrast, maps.mw, maps.mh); rc != 0)
        return rc;
    clear_margin_blocks(maps.direction, maps.mw, maps.mh, params::kMarginDirection);
    if (const int rc = high_curvature_map(maps.high_curvature, maps.direction, maps.mw, maps.mh); rc != 0)
        return rc;
    out = std::move(maps);
    return 0;
}

// Blocks tile the image left to right and top to bottom, and offsets is row-major with mw entries
// per row. For example, iw 20 with block_size 8 gives 3 columns at x = pad, pad + 8 and pad + 12.
// The last column overlaps the one before it by 4 pixels rather than reaching into the padding.
int block_origins(std::vector<int>& offsets, int& mw, int& mh, int iw, int ih, int pad, int block_size)
{
    if (iw < block_size || ih < block_size) return kImageTooSmall;
    const int columns = static_cast<int>(std::ceil(static_cast<double>(iw) / block_size));
    const int rows = static_cast<int>(std::ceil(static_cast<double>(ih) / block_size));
    std::vector<int> result;
    if (!try_assign(result, static_cast<std::size_t>(columns) * rows)) return kBlockOffsetsNoMemory;
    // Offsets index the padded image, whose rows are iw + 2 pad bytes long.
    const int stride = iw + 2 * pad;
    for (int by = 0; by < rows; ++by) {
        // The last row and column are pulled back to end at the image's edge.
        const int top = by < rows - 1 ? pad + by * block_size : pad + ih - block_size;
        const int start = top * stride + pad;
        // Every column but the last sits on the regular 8-pixel raster; the last is set just
        // below.
        for (int bx = 0; bx < columns - 1; ++bx) result[by * columns + bx] = start + bx * block_size;
        result[by * columns + columns - 1] = start + iw - block_size;
    }
    offsets = std::move(result);
    mw = columns;
    mh = rows;
    return 0;
}

// The window starts kDftWindowOffset rows above and columns left of the block's top-left pixel.
// Row and column are clamped separately, and the clamped pair is rejoined into an index.
int clamped_window_origin(int block_offset, int pw, int ph, int pad)
{
    const int origin = block_offset - params::kDftWindowOffset * pw - params::kDftWindowOffset;
    int x = origin % pw;
    int y = origin / pw;
    // The upper limits stop one pixel short of a window flush with the last
    // column and row, so those are never part of a window.
    x = std::min(std::max(x, pad), pw - pad - params::kWindowEndMargin);
    y = std::min(std::max(y, pad), ph - pad - params::kWindowEndMargin);
    return y * pw + x;
}

namespace {

// The block's direction from its window's powers, or -1 for low flow.
int direction_from_powers(int& direction, const PowerMatrix& power)
{
    PowerStatistics stats;
    if (const int rc = power_statistics(stats, power, 1, params::kDftWaveCount, params::kDirectionCount);
        rc != 0)
        return rc;
    direction = primary_direction(power, stats, kStatisticsWaves);
    if (direction == -1) direction = fork_direction(power, stats, kStatisticsWaves);
    return 0;
}

// The powers of block windows: from a chunk of lanes when the window lies on
// the lanes' 8-pixel raster, else one window at a time.
class WindowPowers {
  public:
    // planes, when given, hold the padded rows from planes_top on.
    WindowPowers(const LanePlanes* planes, int planes_top, std::span<const std::uint8_t> padded, int pw,
                 int ph, const DftWaveTable& waves, const RotatedGridSet& grids)
        : planes_(planes),
          planes_top_(planes_top),
          padded_(padded),
          pw_(pw),
          ph_(ph),
          waves_(waves),
          grids_(grids)
    {
    }

    // A window whose column is pad + 8 lane takes its powers from a chunk of 16 lanes starting at
    // the lane rounded down to a multiple of kLaneCount. For example, lane 21 uses the chunk from
    // lane 16 at index 5. A chunk is computed once per (first lane, row) and reused for the other
    // windows of that block row. The pointer set here stays valid only until the next call, which
    // may overwrite chunk_ or single_.
    int at(const PowerMatrix*& power, int origin)
    {
        const int wx = origin % pw_;
        const int wy = origin / pw_;
        if (planes_ != nullptr && wx >= grids_.pad && (wx - grids_.pad) % 8 == 0) {
            const int lane = (wx - grids_.pad) / 8;
            const int first = lane - lane % kLaneCount;
            if (first != chunk_first_ || wy != chunk_row_) {
                // The planes start at padded row planes_top_, so the window's padded row is
                // shifted into a plane row.
                lane_dft_powers(chunk_, *planes_, wy - planes_top_, first, waves_);
                chunk_first_ = first;
                chunk_row_ = wy;
            }
            power = &chunk_[static_cast<std::size_t>(lane - first)];
            return 0;
        }
        power = &single_;
        return dft_powers(single_, row_sums_, padded_, origin, pw_, ph_, waves_, grids_);
    }

  private:
    const LanePlanes* planes_;
    int planes_top_;
    std::span<const std::uint8_t> padded_;
    int pw_, ph_;
    const DftWaveTable& waves_;
    const RotatedGridSet& grids_;
    std::array<PowerMatrix, kLaneCount> chunk_{};
    // -1 matches no real chunk, so the first lane window always computes its chunk.
    int chunk_first_ = -1;
    int chunk_row_ = -1;
    PowerMatrix single_{};
    // Scratch space kept across dft_powers calls, so its buffer is allocated only once.
    std::vector<int> row_sums_;
};

// The blocks of rows first..last-1 into the maps' own entries, in bands of
// block rows: the lane planes hold only the rows of one band's windows, so
// they stay small whatever the image's height.
struct BlockRows {
    static constexpr int kBandRows = 64;

    std::span<const int> offsets;
    int mw;
    std::span<const std::uint8_t> padded;
    int pw, ph;
    const DftWaveTable& waves;
    const RotatedGridSet& grids;
    DirectionMap& direction;
    LowContrastMap& low_contrast;
    LowFlowMap& low_flow;
    int reach_above, reach_below;  // rows the grids read around a window's top row

    // Padded row of the clamped window of the block row's first block. Every block in a row shares
    // a top offset, so every block in that row gets this window row.
    int window_top(int block_row) const
    {
        return clamped_window_origin(offsets[static_cast<std::size_t>(block_row) * mw], pw, ph, grids.pad) /
               pw;
    }

    // One ContrastBand and one LanePlanes object serve every band of this call. The planes are
    // rebuilt for each band so that they cover only that band's window rows plus the grids' reach.
    int operator()(int first, int last) const
    {
        ContrastBand contrast(padded, pw, ph, grids.pad);
        LanePlanes planes;
        for (int b0 = first; b0 < last; b0 += kBandRows) {
            const int b1 = std::min(b0 + kBandRows, last);
            // Window tops only grow down the block rows.
            const int top = std::max(0, window_top(b0) - reach_above);
            // bottom is one past the last row read. For example, a band of block rows 0 to 63
            // reads down to window_top(63) + reach_below, clipped at ph.
            const int bottom = std::min(ph, window_top(b1 - 1) + reach_below);
            const auto rows = padded.subspan(static_cast<std::size_t>(top) * pw,
                                             static_cast<std::size_t>(bottom - top) * pw);
            // Without room for the planes the one-window path gives the same powers.
            const bool lanes = lanes_fit(waves, grids) &&
                               prepare_lane_planes(planes, rows, pw, bottom - top, grids.pad, grids) == 0;
            // A fresh WindowPowers per band drops the chunk cache, whose chunks were taken from
            // the planes of the previous band.
            WindowPowers powers(lanes ? &planes : nullptr, top, padded, pw, ph, waves, grids);
            if (const int rc = band(contrast, powers, b0, b1); rc != 0) return rc;
        }
        return 0;
    }

    // Blocks are visited in map index order, from first mw up to last mw - 1. A low-contrast block
    // skips the DFT and keeps direction -1 with low_flow 0. Any other block gets either a
    // direction or the low-flow mark.
    int band(ContrastBand& contrast, WindowPowers& powers, int first, int last) const
    {
        const auto end = static_cast<std::size_t>(last) * mw;
        for (auto i = static_cast<std::size_t>(first) * mw; i < end; ++i) {
            const int origin = clamped_window_origin(offsets[i], pw, ph, grids.pad);
            const int low = contrast.is_low(origin);
            // A negative value is an error code from the histogram test, such as no low or high
            // level being reached.
            if (low < 0) return low;
            if (low == 1) {
                low_contrast[i] = 1;
                continue;
            }
            const PowerMatrix* power = nullptr;
            if (const int rc = powers.at(power, origin); rc != 0) return rc;
            int d = -1;
            if (const int rc = direction_from_powers(d, *power); rc != 0) return rc;
            if (d == -1)
                low_flow[i] = 1;
            else
                direction[i] = d;
        }
        return 0;
    }
};

}  // namespace

// Direction entries start at -1 and both flag maps start at 0. Each BlockRows call writes only the
// entries of its own block rows.
int initial_maps(DirectionMap& direction, LowContrastMap& low_contrast, LowFlowMap& low_flow,
                 std::span<const int> offsets, int mw, int mh, std::span<const std::uint8_t> padded, int pw,
                 int ph, const DftWaveTable& waves, const RotatedGridSet& grids, int threads)
{
    const auto blocks = static_cast<std::size_t>(mw) * mh;
    DirectionMap directions;
    LowContrastMap contrast;
    LowFlowMap flow;
    if (!try_assign(directions, blocks, -1)) return kDirectionMapNoMemory;
    if (!try_assign(contrast, blocks, 0)) return kLowContrastMapNoMemory;
    if (!try_assign(flow, blocks, 0)) return kLowFlowMapNoMemory;

    int above = 0, below = 0;
    // The reach is measured for windows starting at column pad, the same origin_x that
    // prepare_lane_planes is given.
    lane_row_reach(above, below, pw, grids.pad, grids);
    const BlockRows rows{offsets, mw, padded, pw, ph, waves, grids, directions, contrast, flow, above, below};
    if (const int rc = split_rows(mh, threads, rows); rc != 0) return rc;
    direction = std::move(directions);
    low_contrast = std::move(contrast);
    low_flow = std::move(flow);
    return 0;
}

// Counts the n x n pixels of the window row by row at stride pw; ph is not read.
int window_is_low_contrast(int origin, int n, std::span<const std::uint8_t> padded, int pw, int /*ph*/)
{
    // 256 bins so that a stray 8-bit value cannot index past the histogram;
    // only the 64 six-bit levels are scanned.
    std::array<int, 256> histogram{};
    for (int row = 0; row < n; ++row) {
        const std::uint8_t* pixel = padded.data() + origin + row * pw;
        for (int col = 0; col < n; ++col) ++histogram[pixel[col]];
    }
    return low_contrast_of_histogram(histogram.data(), n);
}

namespace {

// All waves of one direction in a single pass over the row sums. Each wave's
// sums still run in order of k, so the powers equal wave_power's bit for bit;
// interleaving only lets the independent sums overlap.
void direction_wave_powers(PowerMatrix& power, int d, std::span<const int> row_sums,
                           const DftWaveTable& waves)
{
    constexpr int kWaves = params::kDftWaveCount;
    double cos_sums[kWaves] = {};
    double sin_sums[kWaves] = {};
    for (int k = 0; k < waves.wave_length; ++k) {
        // The integer row sum is converted to double once and shared by every wave's cosine and
        // sine terms.
        const double r = row_sums[k];
        for (int w = 0; w < kWaves; ++w) {
            cos_sums[w] += r * waves.waves[w].cos[k];
            sin_sums[w] += r * waves.waves[w].sin[k];
        }
    }
    for (int w = 0; w < kWaves; ++w) power[w][d] = cos_sums[w] * cos_sums[w] + sin_sums[w] * sin_sums[w];
}

}  // namespace

// For each direction, the rows of that direction's rotated grid are summed, and every wave's power
// in that direction is then taken from those sums. pw and ph are not read: the grid offsets are
// applied directly to the window origin.
int dft_powers(PowerMatrix& power, std::vector<int>& row_sums, std::span<const std::uint8_t> padded,
               int origin, int /*pw*/, int /*ph*/, const DftWaveTable& waves, const RotatedGridSet& grids)
{
    if (grids.grid_width != grids.grid_height) return kDftGridsNotSquare;
    const int n = grids.grid_width;
    // row_sums is reallocated only when its size differs from n, so a buffer reused across blocks
    // allocates once.
    if (row_sums.size() != static_cast<std::size_t>(n) && !try_assign(row_sums, static_cast<std::size_t>(n)))
        return kRowSumsNoMemory;
    const std::uint8_t* window = padded.data() + origin;
    for (int d = 0; d < params::kDirectionCount; ++d) {
        sum_grid_rows(row_sums, window, grids.grids[d], n);
        direction_wave_powers(power, d, row_sums, waves);
    }
    return 0;
}

namespace {

// The grid holds N rows of N offsets, with row k starting at entry k N. Each sum is at most N
// times the largest byte, which is small enough for int.
template <int N>
void sum_fixed_grid_rows(std::span<int> row_sums, const std::uint8_t* window_origin, const int* offset)
{
    for (int k = 0; k < N; ++k, offset += N) {
        int sum = 0;
        for (int j = 0; j < N; ++j) sum += window_origin[offset[j]];
        row_sums[k] = sum;
    }
}

}  // namespace

void sum_grid_rows(std::span<int> row_sums, const std::uint8_t* window_origin, std::span<const int> grid,
                   int n)
{
    // The pipeline's window size gets a loop the compiler can unroll.
    if (n == params::kDftWindowSize) {
        sum_fixed_grid_rows<params::kDftWindowSize>(row_sums, window_origin, grid.data());
        return;
    }
    const int* offset = grid.data();
    for (int k = 0; k < n; ++k, offset += n) {
        int sum = 0;
        for (int j = 0; j < n; ++j) sum += window_origin[offset[j]];
        row_sums[k] = sum;
    }
}

// Sums in order of k, the same order direction_wave_powers uses, so the two agree bit for bit.
void wave_power(double& power, std::span<const int> row_sums, const DftWave& wave, int wave_length)
{
    double cos_sum = 0.0;
    double sin_sum = 0.0;
    for (int k = 0; k < wave_length; ++k) {
        cos_sum += row_sums[k] * wave.cos[k];
        sin_sum += row_sums[k] * wave.sin[k];
    }
    power = cos_sum * cos_sum + sin_sum * sin_sum;
}

// Entry k describes wave first_wave + k. It gets the strongest direction (strict > keeps the
// lowest direction on ties), the peak, and the peak divided by the mean power over directions. For
// example, 16 directions summing to 320 with a peak of 80 give a mean of 20, normalised 4 and key
// 320.
int power_statistics(PowerStatistics& stats, const PowerMatrix& power, int first_wave, int wave_count,
                     int direction_count)
{
    std::array<double, kStatisticsWaves> keys{};
    for (int w = first_wave; w < wave_count; ++w) {
        const int k = w - first_wave;
        double maximum = power[w][0];
        double sum = power[w][0];
        int best = 0;
        for (int d = 1; d < direction_count; ++d) {
            sum += power[w][d];
            if (power[w][d] > maximum) {
                maximum = power[w][d];
                best = d;
            }
        }
        // The floor keeps a window with almost no power from dividing by a near-zero mean.
        const double floor_sum = sum > params::kMinimumPowerSum ? sum : params::kMinimumPowerSum;
        stats.maxima[k] = maximum;
        stats.directions[k] = best;
        stats.normalised[k] = maximum / (floor_sum / direction_count);
        keys[k] = stats.maxima[k] * stats.normalised[k];
        stats.order[k] = k;
    }
    // The stable descending order of sort_descending_by_key, in place: an
    // entry moves up only past strictly smaller keys (the keys are finite).
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const double key = keys[i];
        const int order = stats.order[i];
        std::size_t j = i;
        for (; j > 0 && key > keys[j - 1]; --j) {
            keys[j] = keys[j - 1];
            stats.order[j] = stats.order[j - 1];
        }
        keys[j] = key;
        stats.order[j] = order;
    }
    return 0;
}

// Entries are tried from the highest key down. The first entry whose peak is large enough, whose
// normalised power passes the primary threshold, and whose wave-0 power in the same direction is
// low enough gives the direction.
int primary_direction(const PowerMatrix& power, const PowerStatistics& stats, int wave_count)
{
    for (int i = 0; i < wave_count; ++i) {
        const int k = stats.order[i];
        const int d = stats.directions[k];
        if (stats.maxima[k] > params::kMinimumPeakPower &&
            stats.normalised[k] > params::kPrimaryNormalisedPower &&
            power[0][d] <= params::kMaximumLowFrequencyPower)
            return d;
    }
    return -1;
}

// Only the top-ranked entry is considered. Its normalised power is tested with >= against the fork
// threshold, where primary_direction uses a strict test.
int fork_direction(const PowerMatrix& power, const PowerStatistics& stats, int /*wave_count*/)
{
    const int k = stats.order[0];
    const int d = stats.directions[k];
    if (!(stats.maxima[k] > params::kMinimumPeakPower &&
          stats.normalised[k] >= params::kForkNormalisedPower &&
          power[0][d] <= params::kMaximumLowFrequencyPower))
        return -1;
    const double side_threshold = params::kForkSideFraction * stats.maxima[k];
    // Entry k is wave k + 1, because direction_from_powers starts the statistics at wave 1.
    const auto& wave = power[k + 1];
    const int n = params::kDirectionCount;
    // The shoulders lie kForkSideOffset directions either side of d, wrapping round. With 16
    // directions and an offset of 2, d = 1 checks 15 and 3.
    const bool left = wave[(d + n - params::kForkSideOffset) % n] > side_threshold;
    const bool right = wave[(d + params::kForkSideOffset) % n] > side_threshold;
    return left != right ? d : -1;
}

}  // namespace ridgewise
