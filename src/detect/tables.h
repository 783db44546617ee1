// Trigonometry the detector computes once per image, before it reads a pixel:
// the direction table, the DFT waves and the rotated grids, plus the padding
// that keeps every grid read inside the padded image.
#pragma once

#include <vector>

namespace ridgewise {

constexpr int kDirectionTableNoMemoryRecord = -10;
constexpr int kDirectionTableNoMemoryCos = -11;
constexpr int kDirectionTableNoMemorySin = -12;
constexpr int kDftWavesNoMemoryRecord = -20;
constexpr int kDftWavesNoMemoryPointers = -21;
constexpr int kDftWavesNoMemoryWave = -22;
constexpr int kDftWavesNoMemoryCos = -23;
constexpr int kDftWavesNoMemorySin = -24;
constexpr int kGridsNoMemoryRecord = -30;
constexpr int kGridsBadOriginMode = -31;
constexpr int kGridsPadTooSmall = -32;
constexpr int kGridsNoMemoryPointers = -33;
constexpr int kGridsNoMemoryGrid = -34;

// Unit vectors of the doubled block angles: entry d is (cos, sin) of d * pi / 8
// for 16 directions, so that averaging them averages directions modulo pi.
struct DirectionTable {
    int count = 0;
    std::vector<double> cos;
    std::vector<double> sin;
};

struct DftWave {
    std::vector<double> cos;
    std::vector<double> sin;
};

struct DftWaveTable {
    int wave_count = 0;
    int wave_length = 0;
    std::vector<DftWave> waves;
};

// Grid offsets origin: the grid's centre pixel, or the window's top-left pixel.
constexpr int kOriginCentre = 0;
constexpr int kOriginWindow = 1;

// Rotated sampling grids as pixel offsets into the padded image; each offset
// already holds the row stride (iw + 2 * pad).
struct RotatedGridSet {
    int pad = 0;
    int origin_mode = kOriginCentre;
    double start_angle = 0.0;
    int grid_count = 0;
    int grid_width = 0;
    int grid_height = 0;
    std::vector<std::vector<int>> grids;  // grid_count grids of grid_height rows of grid_width
};

// Border that keeps both the DFT windows (size w, placed o pixels before their
// block) and the binarization grids (bw x bh) inside the padded image.
int max_padding(int w, int o, int bw, int bh);

int build_direction_table(DirectionTable& out, int count);

int build_dft_waves(DftWaveTable& out, const double* coefficients, int wave_count, int wave_length);

// pad -1 asks for the smallest pad the grids need. ih is not used: only the
// width enters the offsets.
int build_rotated_grids(RotatedGridSet& out, int iw, int ih, int pad, double start_angle, int grid_count,
                        int grid_width, int grid_height, int origin_mode);

}  // namespace ridgewise
