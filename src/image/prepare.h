// The fixed preparation between loading a print and building its template:
// smoothing, detection and the binarized image taking the grey one's place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "detect/find_minutiae.h"
#include "image/bitmap.h"

namespace ridgewise {

// Runs the minutiae detector on a grey image of width x height bytes:
// 0 with `out` filled, or a negative status with `out` untouched.
using Detector =
    std::function<int(DetectorOutput& out, std::span<const std::uint8_t> grey, int width, int height)>;

// One smoothing pass over the record's pixels.
void smooth_image(ImageRecord& record);

// Smooths the record, copies it into `detector_input` and runs `detect` on
// that copy. On success the binarized image replaces the record's pixels and
// `outputs` holds the new run. On failure, an exception included, `outputs`
// is empty and the pixels stay smoothed. Returns the detector's status
// (kBinarySizeMismatch for a binarized image that does not fit the record).
int prepare_and_detect(ImageRecord& record, std::vector<std::uint8_t>& detector_input,
                       std::unique_ptr<DetectorOutput>& outputs, const Detector& detect);

}  // namespace ridgewise
