/*
 * Builds the ridge-period field from a per-finger mean and swing applied to smooth noise of scale
 * 90, plus up to 0.6 pixel above the topmost core: 60 pixels above it, above is 0.5 and adds 0.3.
 */
#include "synth/frequency_map.h"

#include <algorithm>
#include <cmath>

#include "synth/noise.h"

namespace ridgewise::synth {

Field period_map(Random& random, const OrientationModel& model, int width, int height)
{
    const double mean = random.uniform(8.2, 9.6);
    const double swing = random.uniform(0.3, 0.7);
    Field period = smooth_noise(random, width, height, 90.0);
    // With no cores, top_core stays at height, so every row is widened, fully except in the last
    // 120 rows.
    double top_core = height;
    for (const Point& core : model.cores) top_core = std::min(top_core, core.y);
    for (int y = 0; y < height; ++y) {
        // Ridges over the top of the pattern run a little wider apart.
        const double above = std::clamp((top_core - y) / 120.0, 0.0, 1.0);
        for (int x = 0; x < width; ++x) {
            period.at(x, y) = mean + swing * period.at(x, y) + 0.6 * above;
        }
    }
    return period;
}

}  // namespace ridgewise::synth
