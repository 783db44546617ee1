/*
 * Builds the lookup tables the detector needs per image: cos/sin of evenly spaced directions over
 * a full turn, sampled cosine and sine waves, and rotated sampling grids stored as pixel offsets
 * into an image padded on every side. It also computes the padding those reads need. Each builder
 * fills a local table and moves it into `out` only once every allocation has succeeded. On a
 * negative return, `out` keeps what it held. Grid offsets include the padded row stride, so they
 * suit only images of the iw and pad they were built for.
 */
#include "detect/tables.h"

#include <algorithm>
#include <cmath>

#include "detect/allocation.h"
#include "detect/geometry.h"
#include "detect/parameters.h"

namespace ridgewise {

// (w + w) * w is 2w², so its root is the window's diagonal w√2. The pad is the larger of the
// window's overhang (w√2 − w)/2 plus o and the grid's (diagonal − 1)/2. Example: w = 32, o = 0
// gives about 6.63 before rounding; a 7 x 9 grid gives (√130 − 1)/2 ≈ 5.20.
int max_padding(int w, int o, int bw, int bh)
{
    const double window_diagonal = std::sqrt(static_cast<double>((w + w) * w));
    const int window_pad = round_to_int(truncate_precision((window_diagonal - w) / 2.0)) + o;
    const double grid_diagonal = std::sqrt(static_cast<double>(bw * bw + bh * bh));
    const int grid_pad = round_to_int(truncate_precision((grid_diagonal - 1.0) / 2.0));
    return std::max(window_pad, grid_pad);
}

int build_direction_table(DirectionTable& out, int count)
{
    DirectionTable table;
    table.count = count;
    if (!try_assign(table.cos, static_cast<std::size_t>(count))) return kDirectionTableNoMemoryCos;
    if (!try_assign(table.sin, static_cast<std::size_t>(count))) return kDirectionTableNoMemorySin;
    // count 16 gives steps of pi/8. The step divides by count, so count must be at least 1.
    const double step = params::kTwoPi / count;
    for (int i = 0; i < count; ++i) {
        // A product, not a running sum: the entries must not drift.
        const double theta = i * step;
        table.cos[i] = truncate_precision(std::cos(theta));
        table.sin[i] = truncate_precision(std::sin(theta));
    }
    out = std::move(table);
    return 0;
}

int build_dft_waves(DftWaveTable& out, const double* coefficients, int wave_count, int wave_length)
{
    DftWaveTable table;
    table.wave_count = wave_count;
    table.wave_length = wave_length;
    if (!try_assign(table.waves, static_cast<std::size_t>(wave_count))) return kDftWavesNoMemoryPointers;
    const double step = params::kTwoPi / wave_length;
    for (int i = 0; i < wave_count; ++i) {
        DftWave& wave = table.waves[i];
        if (!try_assign(wave.cos, static_cast<std::size_t>(wave_length))) return kDftWavesNoMemoryCos;
        if (!try_assign(wave.sin, static_cast<std::size_t>(wave_length))) return kDftWavesNoMemorySin;
        // Wave i makes coefficients[i] whole cycles over wave_length samples. Example: coefficient
        // 3 with wave_length 24 gives frequency pi/4, so sample j = 2 holds cos 0 and sin 1.
        // coefficients must hold wave_count values.
        const double frequency = step * coefficients[i];
        for (int j = 0; j < wave_length; ++j) {
            wave.cos[j] = std::cos(j * frequency);
            wave.sin[j] = std::sin(j * frequency);
        }
    }
    out = std::move(table);
    return 0;
}

namespace {

// Smallest pad that keeps the rotated grids inside the padded image, or -1 for
// an unknown origin mode.
int minimum_grid_pad(int grid_width, int grid_height, int origin_mode)
{
    const double diagonal =
        std::sqrt(static_cast<double>(grid_width * grid_width + grid_height * grid_height));
    double pad = 0.0;
    if (origin_mode == kOriginCentre) {
        pad = (diagonal - 1.0) / 2.0;
    } else if (origin_mode == kOriginWindow) {
        // For a 7 x 9 grid the diagonal is √130 ≈ 11.40. Centre mode then needs about 5.20, window
        // mode (11.40 − 7)/2 ≈ 2.20, both before rounding.
        pad = (diagonal - std::min(grid_width, grid_height)) / 2.0;
    } else {
        return -1;
    }
    return round_to_int(truncate_precision(pad));
}

void fill_grid(std::vector<int>& grid, double angle, int stride, int grid_width, int grid_height,
               int origin_mode)
{
    // Each cell is taken relative to the grid centre (cx, cy) and rotated by angle. Window mode
    // adds (cx, cy) back, so offsets count from the window's top-left. Example: a 3 x 1
    // centre-mode grid gives offsets −1, 0, 1 at angle 0, and −stride, 0, stride at pi/2.
    const double cx = (grid_width - 1) / 2.0;
    const double cy = (grid_height - 1) / 2.0;
    const double cs = std::cos(angle);
    const double sn = std::sin(angle);
    for (int iy = 0; iy < grid_height; ++iy) {
        double a = -((iy - cy) * sn);
        double b = (iy - cy) * cs;
        if (origin_mode == kOriginWindow) {
            a += cx;
            b += cy;
        }
        for (int ix = 0; ix < grid_width; ++ix) {
            const double px = truncate_precision((ix - cx) * cs + a);
            const double py = truncate_precision((ix - cx) * sn + b);
            grid[iy * grid_width + ix] = round_to_int(px) + round_to_int(py) * stride;
        }
    }
}

}  // namespace

int build_rotated_grids(RotatedGridSet& out, int iw, int /*ih*/, int pad, double start_angle, int grid_count,
                        int grid_width, int grid_height, int origin_mode)
{
    const int minimum_pad = minimum_grid_pad(grid_width, grid_height, origin_mode);
    if (minimum_pad < 0) return kGridsBadOriginMode;
    if (pad != -1 && pad < minimum_pad) return kGridsPadTooSmall;

    RotatedGridSet set;
    set.pad = pad == -1 ? minimum_pad : pad;
    set.origin_mode = origin_mode;
    set.start_angle = start_angle;
    set.grid_count = grid_count;
    set.grid_width = grid_width;
    set.grid_height = grid_height;
    if (!try_assign(set.grids, static_cast<std::size_t>(grid_count))) return kGridsNoMemoryPointers;

    // Offsets are built for this stride, so the image they index must be exactly iw + 2 · pad
    // wide.
    const int stride = iw + 2 * set.pad;
    // The grids span a half turn: 16 grids step by pi/16 from start_angle, the last at start_angle
    // + 15pi/16.
    const double step = params::kPi / grid_count;
    double angle = start_angle;
    for (auto& grid : set.grids) {
        if (!try_assign(grid, static_cast<std::size_t>(grid_width) * grid_height)) return kGridsNoMemoryGrid;
        fill_grid(grid, angle, stride, grid_width, grid_height, origin_mode);
        // A running sum, unlike the direction table: grid g's angle carries the
        // additions' rounding.
        angle = angle + step;
    }
    out = std::move(set);
    return 0;
}

}  // namespace ridgewise
