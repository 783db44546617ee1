// Ridges grown from a few random seeds by repeated oriented Gabor filtering:
// each pass spreads the pattern along the local orientation and period.
#pragma once

#include "synth/field.h"
#include "synth/random.h"

namespace ridgewise::synth {

struct GrowthSettings {
    double seed_spacing = 28.0;  // one seed per spacing x spacing pixels
    int iterations = 18;
    double gain = 3.0;  // above 1, so that fronts spread and saturate
};

// Ridge field in [-1, 1] (positive on ridges). `orientation` holds ridge angles
// (radians from +x toward +y), `period` the ridge period in pixels.
Field grow_ridges(const Field& orientation, const Field& period, Random& random,
                  const GrowthSettings& settings = {});

}  // namespace ridgewise::synth
