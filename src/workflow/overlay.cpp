/*
 * Computes the screen geometry of each minutia: a fixed-length stroke from the feature point along
 * its direction and, for types 0 and 1, a circle box around the edge point. Rows are flipped
 * against the image height, and every coordinate is then scaled.
 */
#include "workflow/overlay.h"

#include <cmath>

namespace ridgewise {

namespace {

int scaled(int coordinate, float scale)
{
    // The cast truncates toward zero, so -2.5 becomes -2 and 2.5 becomes 2.
    return static_cast<int>(static_cast<double>(coordinate) * static_cast<double>(scale));
}

}  // namespace

OverlayMark overlay_mark(const Minutia& minutia, int height, float scale)
{
    // Direction 0 points toward smaller rows of the stored image, which is
    // down the screen once the rows are flipped.
    const double theta = minutia.direction * 0.19634954084936207 + 1.5707963267948966;
    const int dx = static_cast<int>(-kOverlayStrokeLength * std::cos(theta));
    const int dy = static_cast<int>(kOverlayStrokeLength * std::sin(theta));
    const int row = height - minutia.y;

    OverlayMark mark;
    mark.stroke = {scaled(minutia.x, scale), scaled(row, scale), scaled(minutia.x + dx, scale),
                   scaled(row + dy, scale)};
    if (minutia.type == 0 || minutia.type == 1) {
        const int edge_row = height - minutia.edge_y;
        const int r = kOverlayCircleRadius;
        mark.circle = OverlayBox{scaled(minutia.edge_x - r, scale), scaled(edge_row - r, scale),
                                 scaled(minutia.edge_x + r, scale), scaled(edge_row + r, scale)};
    }
    return mark;
}

std::vector<OverlayMark> overlay_marks(std::span<const Minutia> minutiae, int height, float scale)
{
    std::vector<OverlayMark> marks;
    marks.reserve(minutiae.size());
    for (const Minutia& m : minutiae) marks.push_back(overlay_mark(m, height, scale));
    return marks;
}

}  // namespace ridgewise
