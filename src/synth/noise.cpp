/*
 * Value noise: a coarse grid of uniform values in [-1, 1] is interpolated at every pixel from its
 * four surrounding grid points with smoothstep weights.
 */
#include "synth/noise.h"

#include <cmath>

namespace ridgewise::synth {

Field smooth_noise(Random& random, int width, int height, double cell)
{
    // Two spare cells keep x0 + 1 in range, e.g. width 100, cell 32: ceil(3.125) + 2 = 6 columns,
    // while x0 reaches 3.
    const int grid_w = static_cast<int>(std::ceil(width / cell)) + 2;
    const int grid_h = static_cast<int>(std::ceil(height / cell)) + 2;
    Field grid(grid_w, grid_h);
    for (double& v : grid.values) v = random.uniform(-1.0, 1.0);

    Field out(width, height);
    for (int y = 0; y < height; ++y) {
        const double gy = y / cell;
        const int y0 = static_cast<int>(gy);
        double fy = gy - y0;
        // Smoothstep has zero slope at grid points, so cell borders show no creases.
        fy = fy * fy * (3.0 - 2.0 * fy);
        for (int x = 0; x < width; ++x) {
            const double gx = x / cell;
            const int x0 = static_cast<int>(gx);
            double fx = gx - x0;
            fx = fx * fx * (3.0 - 2.0 * fx);
            const double top = grid.at(x0, y0) + fx * (grid.at(x0 + 1, y0) - grid.at(x0, y0));
            const double bottom = grid.at(x0, y0 + 1) + fx * (grid.at(x0 + 1, y0 + 1) - grid.at(x0, y0 + 1));
            out.at(x, y) = top + fy * (bottom - top);
        }
    }
    return out;
}

}  // namespace ridgewise::synth
