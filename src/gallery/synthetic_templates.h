// Templates shaped like real ones without any image processing, for gallery
// tests and benchmarks: random minutiae of a "finger" over a ring pattern,
// captured again with a shift, jitter and lost minutiae.
#pragma once

#include "gallery/template_file.h"

namespace ridgewise {

constexpr int kSyntheticImageSide = 300;

// Capture 0 is the finger's minutiae as they are; every other capture shifts
// them by up to 8 pixels, moves each by up to 2 and loses about one in ten.
StoredTemplate make_synthetic_template(unsigned finger, unsigned capture = 0);

}  // namespace ridgewise
