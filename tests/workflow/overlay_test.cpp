/*
 * Checks overlay_mark, which turns a minutia into screen geometry for a given image height and
 * scale: a stroke from the minutia along its direction, plus a circle round its edge point for
 * types 0 and 1. Rows are flipped by the height and every coordinate is scaled. Also checks
 * render_overlay, which draws an 8-bit image through a tinted colour table into RGB with red
 * marks.
 */
#include "workflow/overlay.h"

#include <gtest/gtest.h>

#include <array>

namespace ridgewise {
namespace {

// A minutia at (100, 50) whose edge point is one row lower; the direction and type vary per case.
Minutia sample(int direction, int type = 1)
{
    Minutia m;
    m.x = 100;
    m.y = 50;
    m.edge_x = 100;
    m.edge_y = 49;
    m.direction = direction;
    m.type = type;
    return m;
}

TEST(OverlayGeometry, StrokeOffsetsByDirection)
{
    struct Case {
        int direction, dx, dy;
    };
    // Strokes are about ten pixels long. In screen terms, direction 0 runs +y, 8 runs +x, 16 runs
    // -y and 24 runs -x; direction 2, for instance, ends 3 across and 9 down.
    const std::array cases{Case{0, 0, 10},  Case{2, 3, 9},    Case{4, 7, 7},    Case{8, 10, 0},
                           Case{12, 7, -7}, Case{16, 0, -10}, Case{20, -7, -7}, Case{24, -10, 0},
                           Case{28, -7, 7}, Case{31, -1, 9}};
    for (const Case& c : cases) {
        const OverlayMark mark = overlay_mark(sample(c.direction), 400, 1.0f);
        // The start is (100, 400 - 50) = (100, 350) for every direction.
        EXPECT_EQ(mark.stroke, (OverlayStroke{100, 350, 100 + c.dx, 350 + c.dy})) << c.direction;
    }
}

TEST(OverlayGeometry, RowsFlipByHeightAndCircleSurroundsEdgePoint)
{
    const OverlayMark mark = overlay_mark(sample(0), 400, 1.0f);
    EXPECT_EQ(mark.stroke, (OverlayStroke{100, 350, 100, 360}));
    ASSERT_TRUE(mark.circle.has_value());
    // The edge point flips to 400 - 49 = 351, and a radius of 4 gives the box 96..104 by 347..355.
    EXPECT_EQ(*mark.circle, (OverlayBox{96, 347, 104, 355}));
}

TEST(OverlayGeometry, ScaleMultipliesEveryCoordinate)
{
    const OverlayMark mark = overlay_mark(sample(0), 400, 2.0f);
    // Doubling every figure from the scale-1 case: (100, 350, 100, 360) becomes (200, 700, 200,
    // 720).
    EXPECT_EQ(mark.stroke, (OverlayStroke{200, 700, 200, 720}));
    EXPECT_EQ(*mark.circle, (OverlayBox{192, 694, 208, 710}));
}

TEST(OverlayGeometry, ScaledCoordinatesTruncateTowardZero)
{
    // 1.5 x (100, 350) is exact; 1.5 x 7 = 10.5 and 1.5 x -7 = -10.5 truncate to 10 and -10.
    Minutia m = sample(20);
    m.x = 7;
    m.y = 407;
    m.edge_x = 0;
    m.edge_y = 400;
    // y = 407 flips to -7. The end offset for direction 20 is (-7, -7), so the end (0, -14) scales
    // to (0, -21). The edge point flips to (0, 0), whose radius-4 box scales to (-6, -6, 6, 6).
    const OverlayMark mark = overlay_mark(m, 400, 1.5f);
    EXPECT_EQ(mark.stroke, (OverlayStroke{10, -10, 0, -21}));
    EXPECT_EQ(*mark.circle, (OverlayBox{-6, -6, 6, 6}));
}

TEST(OverlayGeometry, BothTypesGetCirclesOtherTypesOnlyStrokes)
{
    EXPECT_TRUE(overlay_mark(sample(0, 0), 400, 1.0f).circle.has_value());
    EXPECT_TRUE(overlay_mark(sample(0, 1), 400, 1.0f).circle.has_value());
    EXPECT_FALSE(overlay_mark(sample(0, 2), 400, 1.0f).circle.has_value());
    // An empty list gives no marks.
    EXPECT_TRUE(overlay_marks({}, 400, 1.0f).empty());
}

}  // namespace
}  // namespace ridgewise

#include "image/tint.h"
#include "workflow/overlay_raster.h"

namespace ridgewise {
namespace {

TEST(OverlayRaster, ImageIsDrawnUprightThroughItsTableWithRedMarks)
{
    const int w = 40, h = 30;
    // A white picture except for one pixel.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h, 255);
    // Stored rows run bottom-up, so this pixel must come out in the last output row.
    pixels[0] = 0;  // stored row 0, the bottom-left corner of the picture
    std::vector<std::uint8_t> table(kColourTableBytes);
    // The table is the enroll tint; the colours expected below for black and white come from it.
    apply_tint(table, Tint::enroll);

    Minutia m;
    m.x = 20;
    m.y = 15;
    m.edge_x = 20;
    m.edge_y = 14;
    m.direction = 8;
    m.type = 1;
    // A span of one minutia, which gets a single stroke and circle.
    const RgbImage image = render_overlay(pixels, w, h, table, std::span(&m, 1));
    auto rgb = [&](int x, int y) {
        const auto* p = image.rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Black through the enroll tint at the bottom-left; white at the top-left.
    EXPECT_EQ(rgb(0, h - 1), (std::array<int, 3>{235, 0, 235}));
    EXPECT_EQ(rgb(0, 0), (std::array<int, 3>{253, 255, 253}));
    const std::array<int, 3> red{255, 0, 0};
    // Stroke from (20, 15) to (30, 15); circle of radius 4 around (20, 16).
    EXPECT_EQ(rgb(25, 15), red);
    // Top of the circle: 16 - 4 = 12.
    EXPECT_EQ(rgb(20, 12), red);
    EXPECT_EQ(rgb(16, 16), red);
    // Two pixels inside the radius-4 circle stay unpainted, so only the outline is drawn.
    EXPECT_NE(rgb(18, 16), red);  // hollow
    // Past the stroke's end at column 30.
    EXPECT_NE(rgb(35, 15), red);
}

}  // namespace
}  // namespace ridgewise
