// Where the minutiae overlay lies on screen, shared by the window and the CLI
// so that both draw exactly alike.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "detect/records.h"

namespace ridgewise {

struct OverlayStroke {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const OverlayStroke&) const = default;
};

// Bounding box of a hollow circle, as an ellipse box (right and bottom are
// coordinates, not a width and a height).
struct OverlayBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const OverlayBox&) const = default;
};

struct OverlayMark {
    OverlayStroke stroke;              // from the feature point along the direction
    std::optional<OverlayBox> circle;  // around the edge point; none for an unknown type
    bool operator==(const OverlayMark&) const = default;
};

constexpr int kOverlayStrokeLength = 10;
constexpr int kOverlayCircleRadius = 4;
constexpr int kOverlayPenWidth = 2;

// Screen geometry of one minutia over an image of `height` rows. The image
// rows are stored bottom-up, so row y is shown at height - y; every
// coordinate is multiplied by `scale` and truncated toward zero.
OverlayMark overlay_mark(const Minutia& minutia, int height, float scale);

// One mark per minutia, in list order.
std::vector<OverlayMark> overlay_marks(std::span<const Minutia> minutiae, int height, float scale);

}  // namespace ridgewise
