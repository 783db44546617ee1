/*
 * Renders the stored bottom-up indexed image into a top-down RGB buffer and paints the overlay
 * marks on it in red. Each stored row is read from the bottom, and each index is looked up in a
 * blue-green-red table. A local canvas draws strokes with Bresenham steps, stamping a square pen
 * at each point, and draws circles as rings tested pixel by pixel.
 */
#include "workflow/overlay_raster.h"

#include <cassert>
#include <cmath>
#include <cstdlib>

#include "workflow/overlay.h"

namespace ridgewise {

namespace {

class Canvas {
  public:
    explicit Canvas(RgbImage& image) : image_(image) {}

    // A square pen of kOverlayPenWidth pixels whose top-left corner is (x, y).
    void pen(int x, int y)
    {
        // The pen grows right and down from each point, so strokes thicken on that side only.
        for (int dy = 0; dy < kOverlayPenWidth; ++dy)
            for (int dx = 0; dx < kOverlayPenWidth; ++dx) red(x + dx, y + dy);
    }

    void line(const OverlayStroke& s)
    {
        // Bresenham over all eight octants.
        int x = s.x1, y = s.y1;
        const int dx = std::abs(s.x2 - s.x1), sx = s.x1 < s.x2 ? 1 : -1;
        const int dy = -std::abs(s.y2 - s.y1), sy = s.y1 < s.y2 ? 1 : -1;
        // Stepping x adds dy, which is negative, and stepping y adds dx, so on diagonals both may
        // step in one pass.
        int error = dx + dy;
        for (;;) {
            pen(x, y);
            // The end check comes after drawing, so a zero-length stroke still stamps one pen.
            if (x == s.x2 && y == s.y2) break;
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += sx;
            }
            if (twice <= dx) {
                error += dx;
                y += sy;
            }
        }
    }

    // The ellipse inscribed in the box, as a ring as wide as the pen.
    void ellipse(const OverlayBox& box)
    {
        const double cx = (box.left + box.right) / 2.0;
        const double cy = (box.top + box.bottom) / 2.0;
        const double rx = (box.right - box.left) / 2.0;
        const double ry = (box.bottom - box.top) / 2.0;
        // A box with no width or no height draws nothing.
        if (rx <= 0 || ry <= 0) return;
        const double half = kOverlayPenWidth / 2.0;
        // The scan runs a pen width past the box so that the outer half of the ring is not cut
        // off.
        for (int y = box.top - kOverlayPenWidth; y <= box.bottom + kOverlayPenWidth; ++y) {
            for (int x = box.left - kOverlayPenWidth; x <= box.right + kOverlayPenWidth; ++x) {
                const double ux = (x - cx) / rx, uy = (y - cy) / ry;
                // This approximates the pixel distance to the ellipse: for a radius-4 circle, a
                // pixel 5 away gives off 1, which equals half, so it is painted.
                const double off = (std::sqrt(ux * ux + uy * uy) - 1.0) * std::min(rx, ry);
                if (std::abs(off) <= half) red(x, y);
            }
        }
    }

  private:
    void red(int x, int y)
    {
        // Every write is clipped here, so marks may run past the picture's edges.
        if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
        std::uint8_t* p = image_.rgb.data() + (static_cast<std::size_t>(y) * image_.width + x) * 3;
        p[0] = 255;
        p[1] = 0;
        p[2] = 0;
    }

    RgbImage& image_;
};

}  // namespace

RgbImage render_overlay(std::span<const std::uint8_t> pixels, int width, int height,
                        std::span<const std::uint8_t> colour_table, std::span<const Minutia> minutiae,
                        float scale)
{
    assert(pixels.size() >= static_cast<std::size_t>(width) * height);
    assert(colour_table.size() >= 256 * 4);
    RgbImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int row = 0; row < height; ++row) {
        // Output row 0 takes stored row height-1, because the file stores the bottom row first.
        const std::uint8_t* stored = pixels.data() + static_cast<std::size_t>(height - 1 - row) * width;
        std::uint8_t* out = image.rgb.data() + static_cast<std::size_t>(row) * width * 3;
        for (int x = 0; x < width; ++x) {
            // Table entries are 4 bytes in the order blue, green, red, so the bytes are reversed
            // into RGB.
            const std::uint8_t* entry = colour_table.data() + stored[x] * 4;
            out[3 * x] = entry[2];
            out[3 * x + 1] = entry[1];
            out[3 * x + 2] = entry[0];
        }
    }
    Canvas canvas(image);
    // The geometry is the same as the window's overlay, so the file matches what is drawn on
    // screen.
    for (const OverlayMark& mark : overlay_marks(minutiae, height, scale)) {
        canvas.line(mark.stroke);
        if (mark.circle) canvas.ellipse(*mark.circle);
    }
    return image;
}

}  // namespace ridgewise
