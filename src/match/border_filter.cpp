#include "match/border_filter.h"

#include <cassert>
#include <climits>

namespace ridgewise {
namespace {

constexpr int kFirstScanStart = 3;
constexpr int kFirstScanLast = 9;
constexpr int kCrossScanLast = 79;
constexpr int kUnlimited = INT_MAX;

struct Image {
    std::span<const std::uint8_t> pixels;
    int width;
    int height;

    bool is_ridge(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)] == 0;
    }
};

struct ScanResult {
    int examined = 0;
    int ridges = 0;
};

// Walks from (x, y) + first*(dx, dy) up to offset `last`. A coordinate that
// decreases must stay above 0 and one that grows below the image size; row 0
// and column 0 are never read.
ScanResult scan(const Image& image, int x, int y, int dx, int dy, int first, int last)
{
    ScanResult result;
    for (int offset = first; offset <= last; ++offset) {
        const int px = x + offset * dx;
        const int py = y + offset * dy;
        if ((dx < 0 && px <= 0) || (dx > 0 && px >= image.width)) break;
        if ((dy < 0 && py <= 0) || (dy > 0 && py >= image.height)) break;
        ++result.examined;
        if (image.is_ridge(px, py)) ++result.ridges;
    }
    return result;
}

// One probe along (dx, dy). The right probe has no length limits: a ridge far
// to the right still keeps the ending.
bool probe_holds(const Image& image, int x, int y, int dx, int dy)
{
    const bool right = dx > 0;
    const ScanResult first = scan(image, x, y, dx, dy, kFirstScanStart, right ? kUnlimited : kFirstScanLast);
    if (first.ridges > 0) return true;

    const int cross_x = x + first.examined * dx;
    const int cross_y = y + first.examined * dy;
    const int last = right ? kUnlimited : kCrossScanLast;
    // Perpendicular to (dx, dy), both ways.
    const ScanResult one = scan(image, cross_x, cross_y, dy, dx, 0, last);
    const ScanResult other = scan(image, cross_x, cross_y, -dy, -dx, 0, last);
    return one.ridges > 0 && other.ridges > 0;
}

bool lies_at_border(const Image& image, const Minutia& minutia)
{
    constexpr int kProbes[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};  // left, right, down, up
    for (const auto& probe : kProbes) {
        if (!probe_holds(image, minutia.x, minutia.y, probe[0], probe[1])) return true;
    }
    return false;
}

}  // namespace

void filter_border_minutiae(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height)
{
    assert(width > 0 && height > 0);
    assert(image.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const Image view{image, width, height};
    int i = 0;
    while (i < list.count()) {
        const Minutia& minutia = list[i];
        assert(minutia.x >= 0 && minutia.x < width && minutia.y >= 0 && minutia.y < height);
        if (minutia.type == 1 && lies_at_border(view, minutia)) {
            list.remove_at(i);  // the next minutia moves into slot i
        } else {
            ++i;
        }
    }
}

}  // namespace ridgewise
