// A grid of doubles over the pixels of a picture (row 0 at the top).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace ridgewise::synth {

// Values are stored row by row at index y * width + x; at() does no bounds check, and contains()
// is the test for that.
struct Field {
    int width = 0;
    int height = 0;
    std::vector<double> values;

    Field() = default;
    Field(int w, int h, double fill = 0.0)
        : width(w), height(h), values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill)
    {
    }

    double& at(int x, int y) { return values[index(x, y)]; }
    double at(int x, int y) const { return values[index(x, y)]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    // Bilinear value at a real position; `outside` beyond the grid.
    double sample(double x, double y, double outside) const
    {
        // The negated test also sends NaN coordinates to outside.
        if (!(x >= 0.0 && y >= 0.0 && x <= width - 1 && y <= height - 1)) return outside;
        // x0 is capped at width - 2 so that x1 stays inside at the right edge: with width 10 and x
        // = 9.0, x0 = 8 and fx = 1.0, which gives the last column's value.
        const int x0 = std::min(static_cast<int>(x), width - 2 < 0 ? 0 : width - 2);
        const int y0 = std::min(static_cast<int>(y), height - 2 < 0 ? 0 : height - 2);
        // On a grid one pixel wide, x0 and x1 are both 0.
        const int x1 = std::min(x0 + 1, width - 1);
        const int y1 = std::min(y0 + 1, height - 1);
        const double fx = x - x0;
        const double fy = y - y0;
        const double top = at(x0, y0) + fx * (at(x1, y0) - at(x0, y0));
        const double bottom = at(x0, y1) + fx * (at(x1, y1) - at(x0, y1));
        return top + fy * (bottom - top);
    }

  private:
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    }
};

}  // namespace ridgewise::synth
