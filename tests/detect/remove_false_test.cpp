#include "detect/remove_false.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "binary_fixtures.h"

namespace ridgewise {
namespace {

using testing::BinaryImage;
using testing::list_of;
using testing::minutia;
using testing::TestMap;

constexpr int kValid = 4;  // any block direction

TEST(PrunePointingToInvalid, LooksFourPixelsBehindTheMinutia)
{
    struct Case {
        int x, y, direction;
        int invalid_bx, invalid_by;
        bool removed;
    };
    const Case cases[] = {
        {12, 12, 0, 1, 2, true},   // tests (12, 16)
        {12, 12, 0, 1, 1, false},  // its own block is not looked at
        {12, 12, 16, 1, 1, true},  // tests (12, 8)
        {9, 12, 8, 0, 1, true},    // tests (5, 12)
        {12, 12, 24, 2, 1, true},  // tests (16, 12)
        {14, 13, 4, 1, 2, true},   // tests (11, 16): 2.83 rounds to 3
        {14, 13, 4, 2, 2, false},
        {1, 30, 0, 0, 3, true},  // (1, 34) lies below the map: clamped to its last row
    };
    for (const Case& c : cases) {
        TestMap map(4, 4, kValid);
        map.at(c.invalid_bx, c.invalid_by) = -1;
        MinutiaList list = list_of({minutia(c.x, c.y, c.x, c.y - 1, c.direction, 1)});
        ASSERT_EQ(prune_pointing_to_invalid(list, map.values, map.mw, map.mh), 0);
        EXPECT_EQ(list.count(), c.removed ? 0 : 1)
            << "(" << c.x << ", " << c.y << ") direction " << c.direction;
    }
}

TEST(PrunePointingToInvalid, ReexaminesTheSlotAfterARemoval)
{
    TestMap map(4, 4, kValid);
    map.at(1, 2) = -1;
    MinutiaList list = list_of(
        {minutia(12, 12, 12, 11, 0, 1), minutia(12, 12, 12, 11, 0, 1), minutia(20, 20, 20, 19, 0, 1)});
    ASSERT_EQ(prune_pointing_to_invalid(list, map.values, map.mw, map.mh), 0);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list[0].x, 20);
}

// Block (3, 3) of a 7 x 7 map; the blocks two away from it are invalid, so an
// invalid neighbour of (3, 3) has fewer than 7 valid neighbours itself.
TEST(PruneNearInvalid, ExaminesTheThreeNeighboursOnTheMinutiasSide)
{
    struct Offset {
        int dx, dy;
    };
    const std::array<Offset, 8> neighbours{
        {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}};
    struct Quarter {
        int x, y;
        std::array<bool, 8> examined;  // in the order of neighbours
    };
    const Quarter quarters[] = {
        {25,
         25,
         {true, true, false, false, false, false, false, true}},  // upper left: left, upper left, above
        {29,
         25,
         {false, true, true, true, false, false, false, false}},  // upper right: above, upper right, right
        {25,
         29,
         {false, false, false, false, false, true, true, true}},  // lower left: below, lower left, left
        {29,
         29,
         {false, false, false, true, true, true, false, false}},  // lower right: right, lower right, below
    };
    for (const Quarter& q : quarters) {
        for (std::size_t k = 0; k < neighbours.size(); ++k) {
            TestMap map(7, 7, kValid);
            for (int by = 1; by <= 5; ++by)
                for (int bx = 1; bx <= 5; ++bx)
                    if (bx == 1 || bx == 5 || by == 1 || by == 5) map.at(bx, by) = -1;
            map.at(3 + neighbours[k].dx, 3 + neighbours[k].dy) = -1;
            MinutiaList list = list_of({minutia(q.x, q.y, q.x, q.y - 1, 0, 1)});
            ASSERT_EQ(prune_near_invalid(list, map.values, map.mw, map.mh), 0);
            EXPECT_EQ(list.count(), q.examined[k] ? 0 : 1)
                << "(" << q.x << ", " << q.y << ") neighbour " << k;
        }
    }
}

TEST(PruneNearInvalid, KeepsAnInvalidNeighbourWithSevenValidNeighbours)
{
    struct Case {
        int far_invalid;  // how many of (5, 2), (5, 3) are invalid
        bool removed;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, true}};  // 8, 7, 6 valid neighbours
    for (const Case& c : cases) {
        TestMap map(7, 7, kValid);
        map.at(4, 3) = -1;  // right of (3, 3)
        if (c.far_invalid >= 1) map.at(5, 2) = -1;
        if (c.far_invalid >= 2) map.at(5, 3) = -1;
        MinutiaList list = list_of({minutia(29, 29, 29, 28, 0, 1)});  // lower right of block (3, 3)
        ASSERT_EQ(prune_near_invalid(list, map.values, map.mw, map.mh), 0);
        EXPECT_EQ(list.count(), c.removed ? 0 : 1) << c.far_invalid;
    }
}

TEST(PruneNearInvalid, RemovesMinutiaeFacingTheMapsEdge)
{
    struct Case {
        int x, y;
        bool removed;
    };
    const Case cases[] = {
        {12, 2, true},    // top row, upper half: the block above is outside
        {12, 6, false},   // top row, lower half
        {12, 29, true},   // bottom row, lower half
        {2, 12, true},    // left column, left half
        {29, 12, true},   // right column, right half
        {20, 20, false},  // inside
    };
    for (const Case& c : cases) {
        TestMap map(4, 4, kValid);
        MinutiaList list = list_of({minutia(c.x, c.y, c.x, c.y - 1, 0, 1)});
        ASSERT_EQ(prune_near_invalid(list, map.values, map.mw, map.mh), 0);
        EXPECT_EQ(list.count(), c.removed ? 0 : 1) << "(" << c.x << ", " << c.y << ")";
    }
}

// An island of ridge 11 x 2 pixels (columns 10..20, rows 10..11) with a ridge
// ending at each end, 10 pixels apart; inverted, a lake with two bifurcations.
struct IslandCase {
    bool lake;
    int right_direction;  // the left ending points right (8)
    bool removed;
};

TEST(PruneIslandsAndLakes, RemovesFacingPairsAndFillsTheRegion)
{
    const IslandCase cases[] = {
        {false, 24, true},   // direction difference 16
        {false, 19, false},  // difference 11: not nearly opposite
        {true, 24, true},
        {true, 19, false},
    };
    for (const IslandCase& c : cases) {
        BinaryImage image(32, 24);
        image.fill(10, 10, 20, 11);
        if (c.lake) image.invert();
        const BinaryImage before = image;
        const int type = c.lake ? 0 : 1;
        MinutiaList list =
            list_of({minutia(10, 10, 9, 10, 8, type), minutia(20, 10, 21, 10, c.right_direction, type)});
        ASSERT_EQ(prune_islands_and_lakes(list, image.pixels, image.width, image.height), 0);
        EXPECT_EQ(list.count(), c.removed ? 0 : 2) << c.lake << " " << c.right_direction;
        if (c.removed) {
            // The region now has the surrounding value everywhere.
            EXPECT_EQ(image.count(c.lake ? 1 : 0), image.width * image.height);
        } else {
            EXPECT_EQ(image.pixels, before.pixels);
        }
    }
}

TEST(PruneIslandsAndLakes, IgnoresPairsOfDifferentTypes)
{
    BinaryImage image(32, 24);
    image.fill(10, 10, 20, 11);
    const BinaryImage before = image;
    MinutiaList list = list_of({minutia(10, 10, 9, 10, 8, 1), minutia(21, 10, 20, 10, 24, 0)});
    ASSERT_EQ(prune_islands_and_lakes(list, image.pixels, image.width, image.height), 0);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(image.pixels, before.pixels);
}

TEST(PruneSmallLoops, RemovesBifurcationsOnSmallValleyLoopsOnly)
{
    struct Case {
        int length;  // of a 2-row valley (or, inverted, ridge) region starting at column 10
        bool lake;
        bool removed;
    };
    const Case cases[] = {
        {4, true, true},    // a lake with an 8-point boundary
        {4, false, false},  // a ridge ending on an island of the same size is not examined
        {20, true, false},  // the boundary is longer than 15 steps
    };
    for (const Case& c : cases) {
        BinaryImage image(40, 24);
        image.fill(10, 10, 10 + c.length - 1, 11);
        if (c.lake) image.invert();
        const int type = c.lake ? 0 : 1;
        MinutiaList list = list_of({minutia(10, 10, 9, 10, 8, type)});
        ASSERT_EQ(prune_small_loops(list, image.pixels, image.width, image.height), 0);
        EXPECT_EQ(list.count(), c.removed ? 0 : 1) << c.length << " " << c.lake;
    }
}

TEST(PruneFalseMinutiae, AnEmptyListPassesEveryStep)
{
    BinaryImage image(32, 32);
    image.fill(0, 10, 31, 12);
    const BinaryImage before = image;
    TestMap directions(4, 4, kValid), low_flow(4, 4, 1), high_curvature(4, 4, 1);
    MinutiaList list = list_of({});
    ASSERT_EQ(prune_false_minutiae(list, image.pixels, image.width, image.height, directions.values,
                                   low_flow.values, high_curvature.values, 4, 4),
              0);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(image.pixels, before.pixels);
}

TEST(PruneFalseMinutiae, SortsFirstThenFillsIslandsForTheLaterSteps)
{
    // Unsorted, the ending far below would stand between the island pair and
    // end the search for partners of the first one.
    BinaryImage image(32, 40);
    image.fill(10, 10, 20, 11);
    image.fill(5, 30, 26, 31);
    TestMap directions(4, 5, kValid), low_flow(4, 5, 0), high_curvature(4, 5, 0);
    MinutiaList list =
        list_of({minutia(10, 10, 9, 10, 8, 1), minutia(5, 30, 4, 30, 8, 1), minutia(20, 10, 21, 10, 24, 1)});
    ASSERT_EQ(prune_false_minutiae(list, image.pixels, image.width, image.height, directions.values,
                                   low_flow.values, high_curvature.values, 4, 5),
              0);
    for (const Minutia& m : list.items()) EXPECT_NE(m.y, 10);
    for (int x = 10; x <= 20; ++x) EXPECT_EQ(image.at(x, 10), 0) << x;
}

}  // namespace
}  // namespace ridgewise
