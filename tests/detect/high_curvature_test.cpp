#include "detect/high_curvature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "detect/binary_fixtures.h"
#include "detect/contour.h"
#include "detect/geometry.h"
#include "detect/records.h"

namespace ridgewise {
namespace {

using Binary = testing::BinaryImage;

struct Position {
    int x;
    int y;
    int edge_x;
    int edge_y;
};

Contour make_contour(const std::vector<Position>& points)
{
    Contour contour;
    for (const Position& p : points) {
        contour.xs.push_back(p.x);
        contour.ys.push_back(p.y);
        contour.edge_xs.push_back(p.edge_x);
        contour.edge_ys.push_back(p.edge_y);
    }
    return contour;
}

// The boundary of the solid rectangle x1..x2, y1..y2 (at least two rows high),
// clockwise from its top-left pixel, each point with an outside neighbour as edge.
Contour rectangle_boundary(int x1, int y1, int x2, int y2)
{
    std::vector<Position> points;
    for (int x = x1; x <= x2; ++x) points.push_back({x, y1, x, y1 - 1});
    for (int y = y1 + 1; y <= y2; ++y) points.push_back({x2, y, x2 + 1, y});
    for (int x = x2 - 1; x >= x1; --x) points.push_back({x, y2, x, y2 + 1});
    for (int y = y2 - 1; y > y1; --y) points.push_back({x1, y, x1 - 1, y});
    return make_contour(points);
}

// ---- Filling ------------------------------------------------------------------

struct RowCase {
    std::vector<int> columns;
    std::string before;  // '1' inside the loop, '0' the fill value (outside)
    std::string after;
};

TEST(FillShapeRow, SpansBetweenColumnsUnlessTheOutsideReachesIn)
{
    const std::vector<RowCase> cases{
        {{10, 20}, "11111111111111111111111111111111", "11111111110000000000011111111111"},
        {{10, 12, 20}, "11111111111111111111111111111111", "11111111110000000000011111111111"},
        {{10, 15, 25, 30}, "11111111111111110000000001111111", "11111111110000000000000000000001"},
        // Only the pixel after column 15 is outside: the fill jumps to 25 and
        // leaves 17..24 as they were.
        {{10, 15, 25, 30}, "11111111111111110111111111111111", "11111111110000000111111110000001"},
    };
    for (const RowCase& c : cases) {
        Binary image(32, 1);
        for (int x = 0; x < 32; ++x) image.set(x, 0, c.before[static_cast<std::size_t>(x)] == '1');
        ShapeRow row{0, c.columns, 32};
        fill_shape_row(row, 0, image.pixels, image.width, image.height);
        std::string after;
        for (int x = 0; x < 32; ++x) after += image.at(x, 0) != 0 ? '1' : '0';
        EXPECT_EQ(after, c.after) << c.columns.size() << " columns";
    }
}

TEST(FillLoopInterior, TurnsTheLoopIntoItsSurroundings)
{
    for (const std::uint8_t inside : {std::uint8_t{1}, std::uint8_t{0}}) {
        const std::uint8_t outside = 1 - inside;
        Binary image(12, 10, outside);
        image.fill(4, 3, 8, 6, inside);
        const Contour loop = rectangle_boundary(4, 3, 8, 6);
        ASSERT_EQ(fill_loop_interior(loop.xs, loop.ys, image.pixels, image.width, image.height), 0);
        EXPECT_EQ(image.pixels, Binary(12, 10, outside).pixels);
    }
}

TEST(LoopShapeFromContour, KeepsDistinctColumnsPerRowAscending)
{
    const std::vector<int> xs{7, 3, 5, 3, 4, 7};
    const std::vector<int> ys{2, 2, 3, 3, 3, 2};
    LoopShape shape;
    ASSERT_EQ(loop_shape_from_contour(shape, xs, ys), 0);
    EXPECT_EQ(shape.y_min, 2);
    EXPECT_EQ(shape.y_max, 3);
    ASSERT_EQ(shape.rows.size(), 2u);
    EXPECT_EQ(shape.rows[0].y, 2);
    EXPECT_EQ(shape.rows[0].xs, (std::vector<int>{3, 7}));
    EXPECT_EQ(shape.rows[1].y, 3);
    EXPECT_EQ(shape.rows[1].xs, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(shape.rows[1].capacity, 5);
}

// ---- Sharpest point -------------------------------------------------------------

TEST(SharpestContourPoint, Cases)
{
    std::vector<int> xs;
    std::vector<int> ys;
    int index = -2;
    double angle = -1.0;

    // Too short for two arms of 7.
    for (int x = 0; x < 14; ++x) xs.push_back(x), ys.push_back(0);
    EXPECT_EQ(sharpest_contour_point(index, angle, 7, xs, ys), 2);

    // Straight: nothing beats pi, so the middle point is taken.
    xs.push_back(14), ys.push_back(0);
    xs.push_back(15), ys.push_back(0);
    ASSERT_EQ(sharpest_contour_point(index, angle, 7, xs, ys), 0);
    EXPECT_EQ(index, 8);
    EXPECT_EQ(angle, truncate_precision(3.141592653589793));

    // An L: along row 0 to column 12, then down 8 rows; the corner is index 12.
    xs.clear(), ys.clear();
    for (int x = 0; x <= 12; ++x) xs.push_back(x), ys.push_back(0);
    for (int y = 1; y <= 8; ++y) xs.push_back(12), ys.push_back(y);
    ASSERT_EQ(sharpest_contour_point(index, angle, 7, xs, ys), 0);
    EXPECT_EQ(index, 12);
    EXPECT_EQ(angle, truncate_precision(3.141592653589793 / 2));

    // Two equally sharp corners (the L, then a turn back to the right at
    // index 26): the first one found is kept.
    for (int y = 9; y <= 14; ++y) xs.push_back(12), ys.push_back(y);
    for (int x = 13; x <= 19; ++x) xs.push_back(x), ys.push_back(14);
    ASSERT_EQ(xs.size(), 34u);
    ASSERT_EQ(sharpest_contour_point(index, angle, 7, xs, ys), 0);
    EXPECT_EQ(index, 12);
    EXPECT_EQ(angle, truncate_precision(3.141592653589793 / 2));
}

// ---- Loops ------------------------------------------------------------------------

TEST(LoopAspect, OppositePointsOfABar)
{
    // Two rows, columns 10..25: 32 points; point i faces point i + 16.
    const Contour loop = rectangle_boundary(10, 10, 25, 11);
    LoopAspect aspect;
    loop_aspect(aspect, loop.xs, loop.ys);
    EXPECT_EQ(aspect.max_from, 0);
    EXPECT_EQ(aspect.max_to, 16);
    EXPECT_EQ(aspect.max_distance, 226.0);
    EXPECT_EQ(aspect.min_from, 7);  // the first of the two closest pairs
    EXPECT_EQ(aspect.min_to, 23);
    EXPECT_EQ(aspect.min_distance, 2.0);
}

TEST(MinutiaeFromLoop, LongNarrowLoopGivesTwoOppositeEndings)
{
    Binary image(40, 24);
    image.fill(10, 10, 25, 11, 1);
    const Binary before = image;
    std::vector<int> low_flow(40 * 24, 0);
    low_flow[11 * 40 + 25] = 1;
    MinutiaList list;
    ASSERT_EQ(list.create(), 0);

    const Contour loop = rectangle_boundary(10, 10, 25, 11);
    ASSERT_EQ(minutiae_from_loop(list, loop, image.pixels, image.width, image.height, low_flow), 0);

    ASSERT_EQ(list.count(), 2);
    // Each end of the longest chord, pointing along it into the bar.
    EXPECT_EQ(list[0], (Minutia{10, 10, 10, 9, 8, 0.99, 1, 1, 10}));
    EXPECT_EQ(list[1], (Minutia{25, 11, 26, 11, 24, 0.5, 1, 0, 10}));
    EXPECT_EQ(image.pixels, before.pixels);
}

TEST(MinutiaeFromLoop, ShortOrRoundLoopsAreFilled)
{
    struct Case {
        const char* name;
        int x2;
        int y2;
    };
    // A bar of 20 points (elongated, but short) and a 7 x 7 square of 24 points.
    for (const Case c : {Case{"short bar", 19, 11}, Case{"square", 16, 16}}) {
        SCOPED_TRACE(c.name);
        Binary image(40, 24);
        image.fill(10, 10, c.x2, c.y2, 1);
        MinutiaList list;
        ASSERT_EQ(list.create(), 0);
        const Contour loop = rectangle_boundary(10, 10, c.x2, c.y2);
        ASSERT_EQ(minutiae_from_loop(list, loop, image.pixels, image.width, image.height,
                                     std::vector<int>(40 * 24, 0)),
                  0);
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(image.pixels, Binary(40, 24).pixels);
    }
}

// ---- Adjusting a hit ----------------------------------------------------------------

struct Hit {
    int direction = -1;
    int x;
    int y;
    int edge_x;
    int edge_y;
};

int adjust(Hit& hit, Binary& image, MinutiaList& list)
{
    const std::vector<int> low_flow(image.pixels.size(), 0);
    return adjust_in_high_curvature(hit.direction, hit.x, hit.y, hit.edge_x, hit.edge_y, image.pixels,
                                    image.width, image.height, low_flow, list);
}

// A ridge three pixels wide, columns 0..30 of rows 12..14.
Binary narrow_ridge_end()
{
    Binary image(40, 27);
    image.fill(0, 12, 30, 14, 1);
    return image;
}

TEST(AdjustInHighCurvature, MovesAFlankHitToTheRidgeEnd)
{
    Binary image = narrow_ridge_end();
    MinutiaList list;
    ASSERT_EQ(list.create(), 0);
    Hit hit{-1, 27, 12, 27, 11};
    ASSERT_EQ(adjust(hit, image, list), 0);
    EXPECT_EQ(hit.x, 30);
    EXPECT_EQ(hit.y, 13);
    EXPECT_EQ(hit.edge_x, 31);
    EXPECT_EQ(hit.edge_y, 13);
    EXPECT_EQ(hit.direction, 24);  // into the ridge
    EXPECT_EQ(list.count(), 0);
}

TEST(AdjustInHighCurvature, RejectsFlatOrShortContours)
{
    struct Case {
        const char* name;
        Binary image;
        Hit hit;
    };
    Binary wide(60, 30);
    wide.fill(0, 10, 59, 20, 1);
    const std::vector<Case> cases{
        {"straight flank", wide, {-1, 30, 10, 30, 9}},
        {"border within 14 steps", narrow_ridge_end(), {-1, 3, 12, 3, 11}},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        MinutiaList list;
        ASSERT_EQ(list.create(), 0);
        Hit hit = c.hit;
        EXPECT_EQ(adjust(hit, c.image, list), 2);
        EXPECT_EQ(hit.direction, -1);
        EXPECT_EQ(hit.x, c.hit.x);
        EXPECT_EQ(hit.y, c.hit.y);
    }
}

TEST(AdjustInHighCurvature, LoopsAroundTheHit)
{
    // Counter-clockwise: a small ridge island, hit from outside, is erased.
    {
        Binary image(12, 10);
        image.fill(5, 4, 7, 5, 1);
        MinutiaList list;
        ASSERT_EQ(list.create(), 0);
        Hit hit{-1, 6, 4, 6, 3};
        EXPECT_EQ(adjust(hit, image, list), 2);
        EXPECT_EQ(image.pixels, Binary(12, 10).pixels);
        EXPECT_EQ(list.count(), 0);
    }
    // Clockwise: the ridge around a one-pixel lake, hit from the lake, is left alone.
    {
        Binary image(12, 10);
        image.fill(3, 3, 8, 7, 1);
        image.set(5, 5, 0);
        const Binary before = image;
        MinutiaList list;
        ASSERT_EQ(list.create(), 0);
        Hit hit{-1, 5, 6, 5, 5};
        EXPECT_EQ(adjust(hit, image, list), 2);
        EXPECT_EQ(image.pixels, before.pixels);
        EXPECT_EQ(list.count(), 0);
    }
}

}  // namespace
}  // namespace ridgewise
