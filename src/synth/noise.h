// Smooth random fields: the slow variations of ridge period, distortion,
// pressure and dirt.
#pragma once

#include "synth/field.h"
#include "synth/random.h"

namespace ridgewise::synth {

// Value noise in [-1, 1]: random values on a grid of `cell` pixels, joined
// smoothly (smoothstep-weighted bilinear).
Field smooth_noise(Random& random, int width, int height, double cell);

}  // namespace ridgewise::synth
