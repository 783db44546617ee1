// The minutiae detector's one entry point: a grey fingerprint image in, the
// minutiae, the block maps and the binarized ridge image out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "detect/records.h"

namespace ridgewise {

constexpr int kPadImageNoMemory = -160;
constexpr int kUnpaddedCopyNoMemory = -580;
constexpr int kBinarySizeMismatch = -581;

// Everything the detector hands over on success.
struct DetectorOutput {
    MinutiaList minutiae;                 // coordinates in input-image pixels
    BlockMaps maps;                       // final maps, mw x mh
    std::vector<std::uint8_t> binarized;  // bw x bh: 0 ridge, 255 valley or background
    int bw = 0;
    int bh = 0;
};

struct DetectorOptions {
    // Threads sharing the block maps and binarization by rows; the output is
    // the same for every count.
    int threads = 1;
};

// grey holds iw x ih bytes, row-major, dark ridges. Returns 0, or a negative
// code with out untouched: -80 below 8 pixels, -582 below 17 pixels in either
// dimension, or the code of the stage that failed.
int find_minutiae(DetectorOutput& out, std::span<const std::uint8_t> grey, int iw, int ih,
                  const DetectorOptions& options = {});

// A short English description of a detector status code, for messages.
std::string describe_detector_status(int status);

// (w + 2 pad) x (h + 2 pad) bytes of value with the image copied into the middle.
int pad_image(std::vector<std::uint8_t>& out, int& pw, int& ph, std::span<const std::uint8_t> image, int w,
              int h, int pad, std::uint8_t value);

// 8-bit to 6-bit grey, in place.
void to_six_bit(std::span<std::uint8_t> image, int w, int h);

// In place: bytes below threshold become low, the others high.
void threshold_bytes(int threshold, std::uint8_t low, std::uint8_t high, std::span<std::uint8_t> image, int w,
                     int h);

}  // namespace ridgewise
