#include "detect/block_lanes.h"

#include <algorithm>
#include <cstring>

#include "detect/allocation.h"

namespace ridgewise {

namespace {

constexpr int kN = params::kDftWindowSize;
constexpr int kWaves = params::kDftWaveCount;

// The lane loops are plain loops the compiler vectorises; on x86-64 a second
// copy for AVX2 is picked at run time (same operations, wider registers, no
// fused multiply-adds), so the program still runs on any x86-64.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define RIDGEWISE_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef RIDGEWISE_LANE_CLONES
#define RIDGEWISE_LANE_CLONES
#endif

int floor_div(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Vectors of the lanes in GCC's vector extension: each operation is the same
// IEEE operation per lane as the scalar loop's (contraction stays off), but the
// sums are kept in registers across the loops.
using LaneBytes = std::uint8_t __attribute__((vector_size(kLaneCount)));
using LaneWords = std::uint16_t __attribute__((vector_size(2 * kLaneCount)));
using Doubles4 = double __attribute__((vector_size(32)));
constexpr int kQuads = kLaneCount / 4;
static_assert(kN % 4 == 0);

inline void add_tap(LaneWords& acc, const std::uint8_t* tap)
{
    LaneBytes bytes;
    std::memcpy(&bytes, tap, sizeof bytes);
    acc += __builtin_convertvector(bytes, LaneWords);
}

// Row sums of one grid for the lanes: sums[k][l]. Six-bit pixels are added
// four taps at a time in bytes (at most 252) before widening; the sums are the
// same integers.
RIDGEWISE_LANE_CLONES void lane_row_sums(std::uint16_t (&sums)[kN][kLaneCount], const std::uint8_t* row_base,
                                         const std::int32_t* taps, bool six_bit)
{
    for (int k = 0; k < kN; ++k, taps += kN) {
        LaneWords acc = {};
        if (six_bit) {
#pragma GCC unroll 6
            for (int j = 0; j < kN; j += 4) {
                LaneBytes b[4];
                for (int t = 0; t < 4; ++t) std::memcpy(&b[t], row_base + taps[j + t], sizeof b[t]);
                acc += __builtin_convertvector(b[0] + b[1] + b[2] + b[3], LaneWords);
            }
        } else {
#pragma GCC unroll 24
            for (int j = 0; j < kN; ++j) add_tap(acc, row_base + taps[j]);
        }
        std::memcpy(sums[k], &acc, sizeof acc);
    }
}

// The wave sums of dft_powers, one lane per window, k in order. One wave at a
// time keeps its sixteen sums in registers.
RIDGEWISE_LANE_CLONES void lane_wave_powers(std::span<PowerMatrix, kLaneCount> powers, int d,
                                            const std::uint16_t (&sums)[kN][kLaneCount],
                                            const DftWaveTable& waves)
{
    Doubles4 r[kN][kQuads];
    for (int k = 0; k < kN; ++k)
        for (int q = 0; q < kQuads; ++q)
            r[k][q] =
                Doubles4{static_cast<double>(sums[k][4 * q]), static_cast<double>(sums[k][4 * q + 1]),
                         static_cast<double>(sums[k][4 * q + 2]), static_cast<double>(sums[k][4 * q + 3])};
    for (int w = 0; w < kWaves; ++w) {
        const double* cos = waves.waves[static_cast<std::size_t>(w)].cos.data();
        const double* sin = waves.waves[static_cast<std::size_t>(w)].sin.data();
        Doubles4 cos_sums[kQuads] = {};
        Doubles4 sin_sums[kQuads] = {};
        for (int k = 0; k < kN; ++k) {
            const Doubles4 c = Doubles4{} + cos[k];
            const Doubles4 s = Doubles4{} + sin[k];
#pragma GCC unroll 4
            for (int q = 0; q < kQuads; ++q) {
                cos_sums[q] += r[k][q] * c;
                sin_sums[q] += r[k][q] * s;
            }
        }
        for (int q = 0; q < kQuads; ++q) {
            const Doubles4 power = cos_sums[q] * cos_sums[q] + sin_sums[q] * sin_sums[q];
            for (int i = 0; i < 4; ++i)
                powers[static_cast<std::size_t>(4 * q + i)][static_cast<std::size_t>(w)]
                      [static_cast<std::size_t>(d)] = power[i];
        }
    }
}

// One padded row into its eight planes: plane r gets the pixels x = 8 i + r.
// Sixteen groups of eight pixels are one 8 x 16 byte transpose: each vector's
// two groups are interleaved into eight 16-bit pairs, then the pairs are
// transposed in three rounds of unpacking.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
constexpr int kSplitGroups = 16;

inline Bytes16 low16(Bytes16 a, Bytes16 b)
{
    return __builtin_shufflevector(a, b, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
}
inline Bytes16 high16(Bytes16 a, Bytes16 b)
{
    return __builtin_shufflevector(a, b, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
}
inline Bytes16 low32(Bytes16 a, Bytes16 b)
{
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
}
inline Bytes16 high32(Bytes16 a, Bytes16 b)
{
    return __builtin_shufflevector(a, b, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
}
inline Bytes16 low64(Bytes16 a, Bytes16 b)
{
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
}
inline Bytes16 high64(Bytes16 a, Bytes16 b)
{
    return __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
}

inline void split_sixteen_groups(std::uint8_t* column, std::size_t plane_size, const std::uint8_t* row)
{
    Bytes16 w[8];
    for (int k = 0; k < 8; ++k) {
        Bytes16 v;
        std::memcpy(&v, row + 16 * k, sizeof v);
        w[k] = __builtin_shufflevector(v, v, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    }
    Bytes16 t[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = low16(w[2 * k], w[2 * k + 1]);
        t[2 * k + 1] = high16(w[2 * k], w[2 * k + 1]);
    }
    const Bytes16 s[8] = {low32(t[0], t[2]), high32(t[0], t[2]), low32(t[1], t[3]), high32(t[1], t[3]),
                          low32(t[4], t[6]), high32(t[4], t[6]), low32(t[5], t[7]), high32(t[5], t[7])};
    for (int k = 0; k < 4; ++k) {
        const Bytes16 even = low64(s[k], s[k + 4]);
        const Bytes16 odd = high64(s[k], s[k + 4]);
        std::memcpy(column + static_cast<std::size_t>(2 * k) * plane_size, &even, sizeof even);
        std::memcpy(column + static_cast<std::size_t>(2 * k + 1) * plane_size, &odd, sizeof odd);
    }
}

RIDGEWISE_LANE_CLONES void split_row(std::uint8_t* column, std::size_t plane_size, const std::uint8_t* row,
                                     int pw)
{
    int x = 0;
    for (; x + 8 * kSplitGroups <= pw; x += 8 * kSplitGroups, column += kSplitGroups)
        split_sixteen_groups(column, plane_size, row + x);
    for (; x + 8 <= pw; x += 8, ++column)
        for (int r = 0; r < 8; ++r) column[static_cast<std::size_t>(r) * plane_size] = row[x + r];
    for (int r = 0; x < pw; ++x, ++r) column[static_cast<std::size_t>(r) * plane_size] = row[x];
}

}  // namespace

bool is_six_bit(std::span<const std::uint8_t> bytes)
{
    // An OR over fixed-width chunks vectorises where an early exit would not.
    constexpr std::size_t kChunk = 64;
    std::uint8_t any = 0;
    std::size_t i = 0;
    for (; i + kChunk <= bytes.size(); i += kChunk)
        for (std::size_t j = 0; j < kChunk; ++j) any = static_cast<std::uint8_t>(any | bytes[i + j]);
    for (; i < bytes.size(); ++i) any = static_cast<std::uint8_t>(any | bytes[i]);
    return any < 64;
}

bool lanes_fit(const DftWaveTable& waves, const RotatedGridSet& grids)
{
    return grids.grid_width == kN && grids.grid_height == kN && grids.grid_count == params::kDirectionCount &&
           waves.wave_count == kWaves && waves.wave_length == kN;
}

void lane_row_reach(int& above, int& below, int pw, int origin_x, const RotatedGridSet& grids)
{
    int lowest = 0;
    int highest = 0;
    for (const auto& grid : grids.grids)
        for (const int offset : grid) {
            const int gy = floor_div(origin_x + offset, pw);
            lowest = std::min(lowest, gy);
            highest = std::max(highest, gy);
        }
    above = -lowest;
    below = highest + 1;
}

int prepare_lane_planes(LanePlanes& out, std::span<const std::uint8_t> padded, int pw, int ph, int origin_x,
                        const RotatedGridSet& grids)
{
    LanePlanes planes;
    planes.origin_x = origin_x;
    planes.height = ph;
    planes.plane_width = (pw + 7) / 8 + kLaneCount + 8;
    const auto plane_size = static_cast<std::size_t>(planes.plane_width) * static_cast<std::size_t>(ph);
    if (!try_assign(planes.bytes, 8 * plane_size)) return kLanePlanesNoMemory;
    planes.six_bit = is_six_bit(padded);
    for (int y = 0; y < ph; ++y) {
        const std::uint8_t* row = padded.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pw);
        std::uint8_t* column =
            planes.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(planes.plane_width);
        split_row(column, plane_size, row, pw);
    }
    // A tap lies inside the padded row of its window: its column, counted
    // from lane 0's window edge, is taken in 0..pw-1 and the rest is rows.
    if (!try_assign(planes.taps, static_cast<std::size_t>(grids.grid_count) * kN * kN))
        return kLanePlanesNoMemory;
    std::size_t t = 0;
    for (const auto& grid : grids.grids)
        for (const int offset : grid) {
            const int gy = floor_div(origin_x + offset, pw);
            const int column = origin_x + offset - gy * pw;
            planes.taps[t++] = static_cast<std::int32_t>((column % 8) * ph * planes.plane_width +
                                                         gy * planes.plane_width + column / 8);
        }
    out = std::move(planes);
    return 0;
}

void lane_dft_powers(std::span<PowerMatrix, kLaneCount> powers, const LanePlanes& planes, int wy,
                     int first_lane, const DftWaveTable& waves)
{
    const std::uint8_t* row_base =
        planes.bytes.data() + static_cast<std::ptrdiff_t>(wy) * planes.plane_width + first_lane;
    std::uint16_t sums[kN][kLaneCount];
    for (int d = 0; d < params::kDirectionCount; ++d) {
        lane_row_sums(sums, row_base, planes.taps.data() + static_cast<std::ptrdiff_t>(d) * kN * kN,
                      planes.six_bit);
        lane_wave_powers(powers, d, sums, waves);
    }
}

}  // namespace ridgewise
