#include "detect/remove_shapes.h"

#include <gtest/gtest.h>

#include <vector>

#include "binary_fixtures.h"

namespace ridgewise {
namespace {

using testing::BinaryImage;
using testing::list_of;
using testing::minutia;
using testing::TestMap;

constexpr int kValid = 4;  // any block direction

TEST(ContourExtrema, PlacesEachTurnInTheMiddleOfItsRun)
{
    struct Case {
        std::vector<int> sequence;
        std::vector<Extremum> extrema;
    };
    const Case cases[] = {
        {{5, 4, 3, 4, 5}, {{4, kExtremumMinimum, 1}}},  // (run start 1 + rise at 2) / 2
        {{5, 4, 3, 3, 3, 4, 5}, {{3, kExtremumMinimum, 2}}},
        {{1, 2, 2, 2, 1}, {{2, kExtremumMaximum, 1}}},
        {{4, 4, 4, 5}, {{4, kExtremumMinimum, 1}}},  // a leading plateau longer than one step
        {{4, 4, 5}, {}},
        {{3, 3, 3}, {}},
        {{3, 1}, {}},
        // One-step turns put each extremum half a step early, on the value before the turn.
        {{1, 3, 1, 3, 1}, {{1, kExtremumMaximum, 0}, {3, kExtremumMinimum, 1}, {1, kExtremumMaximum, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<Extremum> extrema{{9, 9, 9}};
        ASSERT_EQ(contour_extrema(extrema, c.sequence), 0);
        EXPECT_EQ(extrema, c.extrema) << ::testing::PrintToString(c.sequence);
    }
}

// A vertical ridge five pixels wide (columns 10..14) from row 6 down to row 40.
BinaryImage blunt_ridge()
{
    BinaryImage image(32, 48);
    image.fill(10, 6, 14, 40);
    return image;
}

TEST(PruneOrMoveSideMinutiae, MovesAFlankMinutiaToTheTipOrRemovesIt)
{
    struct Case {
        const char* what;
        BinaryImage image;
        Minutia m;
        int invalid_bx, invalid_by;  // -1: every block valid
        bool kept;
        int x = 0, y = 0, edge_x = 0, edge_y = 0;  // where a kept minutia ends up
    };
    BinaryImage notched = blunt_ridge();
    notched.fill(12, 6, 12, 7, 0);  // two prongs of equal height
    BinaryImage taller_right = notched;
    taller_right.fill(13, 5, 14, 5);
    BinaryImage at_top(32, 48);
    at_top.fill(10, 0, 14, 40);
    const Case cases[] = {
        {"flank to tip", blunt_ridge(), minutia(10, 9, 9, 9, 16, 1), -1, -1, true, 12, 6, 12, 5},
        {"tip block invalid", blunt_ridge(), minutia(10, 9, 9, 9, 16, 1), 1, 0, false},
        {"straight flank", blunt_ridge(), minutia(10, 20, 9, 20, 16, 1), -1, -1, false},
        {"equal prongs: the third extremum", notched, minutia(12, 8, 12, 7, 16, 1), -1, -1, true, 11, 6, 12,
         6},
        {"lower first prong", taller_right, minutia(12, 8, 12, 7, 16, 1), -1, -1, true, 14, 5, 14, 4},
        {"contour runs off the image", at_top, minutia(10, 3, 9, 3, 16, 1), -1, -1, false},
    };
    for (const Case& c : cases) {
        BinaryImage image = c.image;
        TestMap map(4, 6, kValid);
        if (c.invalid_bx >= 0) map.at(c.invalid_bx, c.invalid_by) = -1;
        MinutiaList list = list_of({c.m});
        ASSERT_EQ(prune_or_move_side_minutiae(list, image.pixels, image.width, image.height, map.values,
                                              map.mw, map.mh),
                  0);
        ASSERT_EQ(list.count(), c.kept ? 1 : 0) << c.what;
        if (!c.kept) continue;
        Minutia expected = c.m;
        expected.x = c.x;
        expected.y = c.y;
        expected.edge_x = c.edge_x;
        expected.edge_y = c.edge_y;
        EXPECT_EQ(list[0], expected) << c.what;  // the direction is kept
    }
}

// A thick ridge (columns 2..14, rows 8..12) split at its right end by a valley
// slit along row 10 (columns 9..14): the upper prong ends at (14, 8), the slit
// (a bifurcation) at (9, 10).
BinaryImage slit_ridge()
{
    BinaryImage image(40, 32);
    image.fill(2, 8, 14, 12);
    image.fill(9, 10, 14, 10, 0);
    image.fill(24, 2, 25, 20);  // a separate ridge to the right
    return image;
}

TEST(PruneHooks, RemovesAnEndingAndABifurcationWhoseBoundariesMeet)
{
    struct Case {
        const char* what;
        Minutia b;
        bool removed;
    };
    const Minutia ending = minutia(14, 8, 15, 8, 24, 1);
    const Case cases[] = {
        {"hook", minutia(9, 10, 8, 10, 8, 0), true},
        {"difference 11", minutia(9, 10, 8, 10, 13, 0), false},
        {"two ridge endings", minutia(14, 12, 15, 12, 8, 1), false},
        {"boundaries apart", minutia(23, 10, 24, 10, 8, 0), false},
    };
    for (const Case& c : cases) {
        BinaryImage image = slit_ridge();
        MinutiaList list = list_of({ending, c.b});
        ASSERT_EQ(prune_hooks(list, image.pixels, image.width, image.height), 0);
        EXPECT_EQ(list.count(), c.removed ? 0 : 2) << c.what;
    }
}

// A thick ridge (columns 2..30) whose right end a valley slit splits along
// row 10 from column 30 back to column 30 - length; the slit then turns down
// depth rows and back right for back columns, so the bifurcation at its end
// lies close to the upper prong's ending at (30, 8) while their shared
// boundary is long.
BinaryImage folded_slit(int length, int depth, int back)
{
    BinaryImage image(64, 40);
    image.fill(2, 8, 30, 12 + depth);
    image.fill(30 - length, 10, 30, 10, 0);
    image.fill(30 - length, 10, 30 - length, 10 + depth, 0);
    image.fill(30 - length, 10 + depth, 30 - length + back, 10 + depth, 0);
    return image;
}

TEST(PruneHooks, TracesThirtyStepsAlongTheSharedBoundary)
{
    struct Case {
        const char* what;
        int length, depth, back;
        bool removed;
    };
    const Case cases[] = {
        {"boundaries meet after more than 20 steps", 8, 6, 8, true},
        {"boundaries meet after more than 30 steps", 12, 8, 12, false},
    };
    for (const Case& c : cases) {
        BinaryImage image = folded_slit(c.length, c.depth, c.back);
        const int end_x = 30 - c.length + c.back;
        const int end_y = 10 + c.depth;
        MinutiaList list =
            list_of({minutia(30, 8, 31, 8, 24, 1), minutia(end_x, end_y, end_x + 1, end_y, 8, 0)});
        ASSERT_EQ(prune_hooks(list, image.pixels, image.width, image.height), 0);
        EXPECT_EQ(list.count(), c.removed ? 0 : 2) << c.what;
    }
}

// A ridge ending at (8, 10) pointing left (its ridge runs along rows 10..11
// from column 0) and another at (xb, yb) pointing right.
TEST(PruneOverlaps, RemovesEndingsFacingEachOtherAcrossAShortGap)
{
    struct Case {
        const char* what;
        int xb, yb, b_direction;
        bool barrier;  // a ridge crossing the joining line
        bool removed;
    };
    const Case cases[] = {
        {"off direction but within 6", 6, 13, 8, false, true},
        {"along the direction", 14, 13, 8, false, true},
        {"off direction beyond 6", 4, 16, 8, false, false},
        {"difference 11", 14, 13, 13, false, false},
        {"four value changes", 14, 13, 8, true, false},
    };
    for (const Case& c : cases) {
        BinaryImage image(32, 32);
        image.fill(0, 10, 8, 11);
        image.fill(c.xb, c.yb, 31, c.yb + 1);
        if (c.barrier) image.fill(11, 11, 11, 12);
        MinutiaList list =
            list_of({minutia(8, 10, 9, 10, 24, 1), minutia(c.xb, c.yb, c.xb - 1, c.yb, c.b_direction, 1)});
        ASSERT_EQ(prune_overlaps(list, image.pixels, image.width, image.height), 0);
        EXPECT_EQ(list.count(), c.removed ? 0 : 2) << c.what;
    }
}

// Ridges that start at (10, 30) and run right; the ending there points right.
enum class Shape { straight, fork, flare, island, rails };

BinaryImage malformation_image(Shape shape)
{
    BinaryImage image(64, 64);
    switch (shape) {
        case Shape::straight:
            image.fill(10, 30, 50, 31);
            break;
        case Shape::fork:  // a stem that splits into two diverging arms
            image.fill(10, 30, 21, 31);
            for (int k = 0; k <= 12; ++k) {
                image.fill(22 + k, 29 - k, 22 + k, 30 - k);
                image.fill(22 + k, 31 + k, 22 + k, 32 + k);
            }
            break;
        case Shape::flare:  // a short stem into a wide ridge
            image.fill(10, 30, 13, 31);
            image.fill(14, 5, 40, 58);
            break;
        case Shape::island:
            image.fill(10, 30, 14, 31);
            break;
        case Shape::rails:  // a stem that opens into two thin rails eight rows apart
            image.fill(10, 30, 19, 31);
            image.fill(19, 26, 19, 34);
            image.fill(19, 26, 50, 26);
            image.fill(19, 34, 50, 34);
            break;
    }
    return image;
}

TEST(PruneMalformations, RemovesEndingsOnIrregularlyWideningRidges)
{
    struct Case {
        const char* what;
        Shape shape;
        bool low_flow;
        bool removed;
    };
    const Case cases[] = {
        {"straight", Shape::straight, false, false},
        {"straight, low flow", Shape::straight, true, false},
        {"fork: valley between the far points", Shape::fork, false, true},
        {"flare: wide, but ridge between the far points", Shape::flare, false, false},
        {"flare, low flow: far points more than 20 apart", Shape::flare, true, true},
        {"island: the trace closes", Shape::island, false, true},
        {"rails: far points exactly twice as far apart as the near ones", Shape::rails, false, false},
    };
    for (const Case& c : cases) {
        BinaryImage image = malformation_image(c.shape);
        TestMap low_flow(8, 8, c.low_flow ? 1 : 0);
        MinutiaList list = list_of({minutia(10, 30, 9, 30, 8, 1)});
        ASSERT_EQ(prune_malformations(list, image.pixels, image.width, image.height, low_flow.values, 8, 8),
                  0);
        EXPECT_EQ(list.count(), c.removed ? 0 : 1) << c.what;
    }
}

// A short ridge fragment ending at (20, 20), pointing up into itself, between
// two ridges: parallel (a pore between two ridge segments) or spreading apart
// above row 23.
enum class Sides { parallel, spreading, one_missing };

BinaryImage pore_image(Sides sides)
{
    BinaryImage image(48, 48);
    image.fill(20, 15, 21, 20);
    for (int y = 0; y < 48; ++y) {
        const int spread = sides == Sides::spreading && y < 23 ? 23 - y : 0;
        if (spread > 14) continue;
        image.fill(14 - spread, y, 15 - spread, y);
        if (sides != Sides::one_missing) image.fill(26 + spread, y, 27 + spread, y);
    }
    return image;
}

TEST(PrunePores, RemovesEndingsBetweenParallelRidgesInUnreliableBlocks)
{
    struct Case {
        const char* what;
        Sides sides;
        int low_flow, high_curvature, direction;
        bool removed;
    };
    const Case cases[] = {
        {"parallel, low flow", Sides::parallel, 1, 0, kValid, true},
        {"parallel, high curvature", Sides::parallel, 0, 1, kValid, true},
        {"parallel, reliable block", Sides::parallel, 0, 0, kValid, false},
        {"parallel, block without direction", Sides::parallel, 1, 1, -1, false},
        {"spreading", Sides::spreading, 1, 0, kValid, false},
        {"nothing on one side", Sides::one_missing, 1, 0, kValid, true},
    };
    for (const Case& c : cases) {
        BinaryImage image = pore_image(c.sides);
        TestMap directions(6, 6, c.direction), low_flow(6, 6, c.low_flow),
            high_curvature(6, 6, c.high_curvature);
        MinutiaList list = list_of({minutia(20, 20, 20, 21, 0, 1)});
        ASSERT_EQ(prune_pores(list, image.pixels, image.width, image.height, directions.values,
                              low_flow.values, high_curvature.values, 6, 6),
                  0);
        EXPECT_EQ(list.count(), c.removed ? 0 : 1) << c.what;
    }
}

// Only minutiae in blocks with a direction are examined, but a minutia moved by
// the side step can sit on the last row of those blocks; when the image's
// height is 1 or 2 more than a multiple of 8, the pixel 3 rows behind it lies
// past the image.
TEST(PrunePores, KeepsAMinutiaWhoseTestPixelLiesOutsideTheImage)
{
    for (const int height : {17, 18}) {
        BinaryImage image(32, height);
        image.fill(12, 9, 13, 15);
        const int mh = (height + 7) / 8;
        TestMap directions(4, mh, kValid), low_flow(4, mh, 1), high_curvature(4, mh, 0);
        MinutiaList list = list_of({minutia(12, 15, 12, 16, 0, 1)});
        ASSERT_EQ(prune_pores(list, image.pixels, image.width, image.height, directions.values,
                              low_flow.values, high_curvature.values, 4, mh),
                  0);
        EXPECT_EQ(list.count(), 1) << height;
    }
}

}  // namespace
}  // namespace ridgewise
