// Local ridge period of a master fingerprint.
#pragma once

#include "synth/field.h"
#include "synth/orientation_model.h"
#include "synth/random.h"

namespace ridgewise::synth {

// Period in pixels at every pixel: a per-finger mean of 8 to 10 pixels (a
// 500 dpi print) with slow variation, a little wider above the cores.
Field period_map(Random& random, const OrientationModel& model, int width, int height);

}  // namespace ridgewise::synth
