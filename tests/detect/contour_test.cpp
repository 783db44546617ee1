#include "detect/contour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace ridgewise {
namespace {

// '#' is a ridge pixel (1), anything else valley (0).
struct Picture {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;

    explicit Picture(const std::vector<std::string>& rows)
        : width(static_cast<int>(rows.front().size())), height(static_cast<int>(rows.size()))
    {
        for (const std::string& row : rows) {
            for (const char c : row) pixels.push_back(c == '#' ? 1 : 0);
        }
    }
};

// A ridge band filling rows top..bottom of a width x height image.
Picture band(int width, int height, int top, int bottom)
{
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) rows.emplace_back(width, y >= top && y <= bottom ? '#' : '.');
    return Picture(rows);
}

const Picture kRing({
    ".......",
    ".#####.",
    ".#...#.",
    ".#...#.",
    ".#...#.",
    ".#####.",
    ".......",
});

Minutia at(int x, int y, int edge_x, int edge_y)
{
    Minutia m;
    m.x = x;
    m.y = y;
    m.edge_x = edge_x;
    m.edge_y = edge_y;
    return m;
}

TEST(ContourStep, IsolatedPixelHasNoNextPosition)
{
    const Picture p({".....", ".....", "..#..", ".....", "....."});
    for (const int scan : {kScanClockwise, kScanCounterClockwise}) {
        int x = -7, y = -7, ex = -7, ey = -7;
        EXPECT_EQ(step_along_contour(x, y, ex, ey, 2, 2, 2, 1, scan, p.pixels, p.width, p.height), 0);
        EXPECT_EQ(x, -7);
    }
    Contour c;
    ASSERT_EQ(follow_contour(c, 10, -1, -1, 2, 2, 2, 1, kScanClockwise, p.pixels, p.width, p.height),
              kContourDone);
    EXPECT_EQ(c.count(), 0);
}

TEST(ContourStep, StepsAlongStraightEdgeBothWays)
{
    const Picture p = band(9, 5, 2, 4);
    // (feature, edge, scan) -> next position
    const std::vector<std::tuple<std::vector<int>, int, std::vector<int>>> cases = {
        {{4, 2, 4, 1}, kScanClockwise, {5, 2, 5, 1}},
        {{4, 2, 4, 1}, kScanCounterClockwise, {3, 2, 3, 1}},
        // from the valley side the same boundary runs the other way
        {{4, 1, 4, 2}, kScanClockwise, {3, 1, 3, 2}},
    };
    for (const auto& [from, scan, want] : cases) {
        int x, y, ex, ey;
        ASSERT_EQ(step_along_contour(x, y, ex, ey, from[0], from[1], from[2], from[3], scan, p.pixels,
                                     p.width, p.height),
                  1);
        EXPECT_EQ((std::vector<int>{x, y, ex, ey}), want) << from[0] << "," << from[1] << " scan " << scan;
    }
}

TEST(ContourStep, CornersNeedTheNextNeighbourToJoin)
{
    // A one-pixel diagonal line: both diagonal neighbours are exposed corners.
    const Picture diagonal({"#....", ".#...", "..#..", "...#.", "....#"});
    int x, y, ex, ey;
    for (const int scan : {kScanClockwise, kScanCounterClockwise}) {
        EXPECT_EQ(step_along_contour(x, y, ex, ey, 2, 2, 2, 1, scan, diagonal.pixels, 5, 5), 0);
    }
    // With the pixel below the corner filled, the corner is accepted with its
    // predecessor as the edge pixel.
    const Picture filled({".....", ".....", "..#..", "..###", "....."});
    ASSERT_EQ(step_along_contour(x, y, ex, ey, 2, 2, 2, 1, kScanClockwise, filled.pixels, 5, 5), 1);
    EXPECT_EQ((std::vector<int>{x, y, ex, ey}), (std::vector<int>{3, 3, 3, 2}));
}

TEST(ContourStep, StopsAtImageBorder)
{
    const Picture p = band(8, 4, 1, 3);
    Contour c;
    ASSERT_EQ(follow_contour(c, 10, -1, -1, 4, 1, 4, 0, kScanClockwise, p.pixels, p.width, p.height),
              kContourDone);
    EXPECT_EQ(c.xs, (std::vector<int>{5, 6, 7}));
    int x, y, ex, ey;
    EXPECT_EQ(step_along_contour(x, y, ex, ey, 7, 1, 7, 0, kScanClockwise, p.pixels, p.width, p.height), 0);
}

TEST(FollowContour, SameValuesAreIgnoredAndOutputKept)
{
    const Picture p = band(9, 5, 2, 4);
    Contour c;
    c.append(9, 9, 9, 9);
    EXPECT_EQ(follow_contour(c, 10, -1, -1, 4, 3, 4, 2, kScanClockwise, p.pixels, p.width, p.height),
              kContourIgnored);
    EXPECT_EQ(c.count(), 1);
}

TEST(FollowContour, RingClosesWithinItsLength)
{
    Contour c;
    ASSERT_EQ(follow_contour(c, 20, 3, 1, 3, 1, 3, 0, kScanClockwise, kRing.pixels, 7, 7), kContourLoop);
    ASSERT_EQ(c.count(), 15);  // the loop point itself is not stored
    EXPECT_EQ((std::vector<int>{c.xs[0], c.ys[0], c.edge_xs[0], c.edge_ys[0]}),
              (std::vector<int>{4, 1, 4, 0}));
    EXPECT_EQ((std::vector<int>{c.xs[14], c.ys[14]}), (std::vector<int>{2, 1}));

    // (length limit) -> feature_on_small_loop
    for (const auto& [limit, want] : std::vector<std::pair<int, int>>{{15, 0}, {16, 1}, {0, 0}}) {
        EXPECT_EQ(feature_on_small_loop(at(3, 1, 3, 0), limit, kRing.pixels, 7, 7), want) << limit;
    }
    EXPECT_EQ(feature_on_small_loop(at(3, 1, 3, 2), 16, kRing.pixels, 7, 7), 1);  // the inner boundary
    EXPECT_EQ(feature_on_small_loop(at(3, 1, 4, 1), 16, kRing.pixels, 7, 7), kContourIgnored);
}

TEST(ContourReachesPoint, CountsSteps)
{
    const Picture p = band(30, 5, 2, 4);
    // (target x, limit, scan) -> result
    const std::vector<std::tuple<int, int, int, int>> cases = {
        {20, 10, kScanClockwise, 1},        {21, 10, kScanClockwise, 0}, {0, 10, kScanCounterClockwise, 1},
        {20, 10, kScanCounterClockwise, 0}, {10, 10, kScanClockwise, 0},  // the start itself is not a step
    };
    for (const auto& [target, limit, scan, want] : cases) {
        EXPECT_EQ(contour_reaches_point(target, 2, limit, 10, 2, 10, 1, scan, p.pixels, p.width, p.height),
                  want)
            << target << " scan " << scan;
    }
}

TEST(ContourAroundFeature, StraightEdgeGivesBothSidesAroundTheFeature)
{
    const Picture p = band(40, 6, 2, 5);
    Contour c;
    ASSERT_EQ(contour_around_feature(c, 14, 20, 2, 20, 1, p.pixels, p.width, p.height), kContourDone);
    ASSERT_EQ(c.count(), 29);
    for (int i = 0; i < 29; ++i) {
        EXPECT_EQ(c.xs[i], 34 - i) << i;  // clockwise side first, reversed
        EXPECT_EQ(c.ys[i], 2);
        EXPECT_EQ(c.edge_xs[i], c.xs[i]);
        EXPECT_EQ(c.edge_ys[i], 1);
    }

    Contour sym;
    ASSERT_EQ(symmetric_contour(sym, 7, 20, 2, 20, 1, p.pixels, p.width, p.height), kContourDone);
    ASSERT_EQ(sym.count(), 15);
    EXPECT_EQ(sym.xs.front(), 27);
    EXPECT_EQ(sym.xs[7], 20);
    EXPECT_EQ(sym.xs.back(), 13);
}

TEST(ContourAroundFeature, ShortSidesAndNothingToFollow)
{
    const Picture p = band(40, 6, 2, 5);
    // (feature x, edge y) -> (around result, around count, symmetric result)
    const std::vector<std::tuple<int, int, int, int, int>> cases = {
        {30, 1, kContourDone, 0, kContourIncomplete},  // clockwise side hits the border
        {8, 1, kContourDone, 0, kContourIncomplete},   // counter-clockwise side hits it
        {20, 3, kContourDone, 0, kContourIgnored},     // edge pixel inside the ridge
    };
    for (const auto& [x, ey, around_rc, around_count, sym_rc] : cases) {
        Contour c;
        c.append(1, 1, 1, 1);
        EXPECT_EQ(contour_around_feature(c, 14, x, 2, x, ey, p.pixels, p.width, p.height), around_rc) << x;
        EXPECT_EQ(c.count(), around_count) << x;
        Contour sym;
        sym.append(1, 1, 1, 1);
        EXPECT_EQ(symmetric_contour(sym, 14, x, 2, x, ey, p.pixels, p.width, p.height), sym_rc) << x;
        EXPECT_EQ(sym.count(), 1) << x;  // untouched unless complete
    }
}

TEST(ContourAroundFeature, SmallRingComesBackAsLoopFromTheFeature)
{
    const Picture ring({
        "......",
        ".####.",
        ".#..#.",
        ".#..#.",
        ".####.",
        "......",
    });
    Contour c;
    ASSERT_EQ(contour_around_feature(c, 14, 2, 1, 2, 0, ring.pixels, 6, 6), kContourLoop);
    ASSERT_EQ(c.count(), 12);
    EXPECT_EQ((std::vector<int>{c.xs[0], c.ys[0], c.edge_xs[0], c.edge_ys[0]}),
              (std::vector<int>{2, 1, 2, 0}));
    EXPECT_EQ((std::vector<int>{c.xs[1], c.ys[1]}), (std::vector<int>{1, 1}));  // last traced point
    EXPECT_EQ((std::vector<int>{c.xs[11], c.ys[11]}), (std::vector<int>{3, 1}));
    // Listed against the clockwise trace, the loop winds counter-clockwise.
    EXPECT_EQ(loop_winds_clockwise(c.xs, c.ys, 1), 0);

    Contour sym;
    EXPECT_EQ(symmetric_contour(sym, 7, 2, 1, 2, 0, ring.pixels, 6, 6), kContourLoop);
    EXPECT_EQ(sym.count(), 0);
}

TEST(ChainCodes, SquareWindsClockwise)
{
    const std::vector<int> xs = {0, 1, 1, 0}, ys = {0, 0, 1, 1};
    std::vector<int> codes;
    ASSERT_EQ(loop_chain_codes(codes, xs, ys), 0);
    EXPECT_EQ(codes, (std::vector<int>{0, 6, 4, 2}));
    EXPECT_EQ(chain_turns_clockwise(codes, 7), 1);
    EXPECT_EQ(loop_winds_clockwise(xs, ys, 7), 1);

    const std::vector<int> rxs = {0, 0, 1, 1}, rys = {0, 1, 1, 0};
    EXPECT_EQ(loop_winds_clockwise(rxs, rys, 7), 0);

    // Three points or fewer give no codes and the default.
    codes = {5};
    ASSERT_EQ(loop_chain_codes(codes, std::vector<int>{0, 1, 1}, std::vector<int>{0, 0, 1}), 0);
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(loop_winds_clockwise(std::vector<int>{0, 1, 1}, std::vector<int>{0, 0, 1}, 7), 7);
    // No net turn gives the default too.
    EXPECT_EQ(chain_turns_clockwise(std::vector<int>{0, 0, 0, 0}, 7), 7);
    // A turn of +4 counts as -4 and a turn of -4 as +4.
    EXPECT_EQ(chain_turns_clockwise(std::vector<int>{0, 4, 2, 6}, 7), 1);
    EXPECT_EQ(chain_turns_clockwise(std::vector<int>{6, 2, 4, 0}, 7), 0);
}

TEST(SettleEdgePair, OnlyDiagonalNeighboursChange)
{
    struct Case {
        std::vector<std::string> rows;
        std::vector<int> in;  // x, y, edge x, edge y
        std::vector<int> want;
    };
    const std::vector<Case> cases = {
        {{"#..", "...", "..."}, {0, 0, 0, 1}, {0, 0, 0, 1}},  // already 4-adjacent
        {{"#..", "...", "..."}, {0, 0, 1, 0}, {0, 0, 1, 0}},  // differs only in x
        {{"#..", "...", "..."}, {0, 0, 2, 2}, {0, 0, 2, 2}},  // not neighbours
        {{"#..", "...", "..."}, {0, 0, 1, 1}, {0, 0, 0, 1}},  // the pixel in the feature's column differs
        {{"#..", "#..", "..."}, {0, 0, 1, 1}, {0, 0, 1, 0}},  // then the one in its row
        {{"##.", "#..", "..."}, {0, 0, 1, 1}, {0, 1, 1, 1}},  // else the feature moves beside the edge
        {{".#.", "##.", "..."}, {1, 1, 0, 0}, {1, 0, 0, 0}},  // the same, edge above and to the left
    };
    for (const Case& c : cases) {
        const Picture p(c.rows);
        int x = c.in[0], y = c.in[1], ex = c.in[2], ey = c.in[3];
        settle_edge_pair(x, y, ex, ey, p.pixels, p.width, p.height);
        EXPECT_EQ((std::vector<int>{x, y, ex, ey}), c.want)
            << c.rows[0] << "/" << c.rows[1] << " from " << c.in[0] << "," << c.in[1] << "-" << c.in[2] << ","
            << c.in[3];
    }
}

TEST(MarchToValue, FindsSettlesOrGivesMinusOnes)
{
    const Picture p({
        "..........",
        "..........",
        "......####",
        "......####",
        "......####",
    });
    int x, y, ex, ey;
    ASSERT_EQ(march_to_value(x, y, ex, ey, 1, 0, 3, 1.0, 0.0, 14, p.pixels, p.width, p.height), 1);
    EXPECT_EQ((std::vector<int>{x, y, ex, ey}), (std::vector<int>{6, 3, 5, 3}));
    // A diagonal march arrives from (5, 2) and is settled to a 4-adjacent pair.
    ASSERT_EQ(march_to_value(x, y, ex, ey, 1, 3, 0, 1.0, 1.0, 14, p.pixels, p.width, p.height), 1);
    EXPECT_EQ((std::vector<int>{x, y, ex, ey}), (std::vector<int>{6, 3, 5, 3}));
    ASSERT_EQ(march_to_value(x, y, ex, ey, 1, 9, 0, -1.0, 1.0, 14, p.pixels, p.width, p.height), 1);
    EXPECT_EQ((std::vector<int>{x, y, ex, ey}), (std::vector<int>{7, 2, 7, 1}));
    // Half steps round away from zero: 0.5 -> 1, 1.0, 1.5 -> 2 ...
    ASSERT_EQ(march_to_value(x, y, ex, ey, 1, 0, 3, 0.5, 0.0, 14, p.pixels, p.width, p.height), 1);
    EXPECT_EQ((std::vector<int>{x, y, ex, ey}), (std::vector<int>{6, 3, 5, 3}));
    // (start x, step x, limit): too few steps, or off the image first.
    for (const auto& [sx, step, limit] :
         std::vector<std::tuple<int, double, int>>{{0, 1.0, 5}, {5, -1.0, 14}}) {
        x = y = ex = ey = 9;
        EXPECT_EQ(march_to_value(x, y, ex, ey, 1, sx, 3, step, 0.0, limit, p.pixels, p.width, p.height), 0);
        EXPECT_EQ((std::vector<int>{x, y, ex, ey}), (std::vector<int>{-1, -1, -1, -1}));
    }
}

TEST(FeaturesShareLoop, BothTracesMeetOnTheRing)
{
    const Minutia a = at(3, 1, 3, 0), b = at(3, 5, 3, 6);
    Contour c;
    ASSERT_EQ(features_share_loop(c, a, b, 15, kRing.pixels, 7, 7), kContourLoop);
    ASSERT_EQ(c.count(), 16);  // A, 7 points, B, 7 points
    EXPECT_EQ((std::vector<int>{c.xs[0], c.ys[0], c.edge_xs[0], c.edge_ys[0]}),
              (std::vector<int>{3, 1, 3, 0}));
    EXPECT_EQ((std::vector<int>{c.xs[1], c.ys[1]}), (std::vector<int>{4, 1}));
    EXPECT_EQ((std::vector<int>{c.xs[8], c.ys[8], c.edge_xs[8], c.edge_ys[8]}),
              (std::vector<int>{3, 5, 3, 6}));
    EXPECT_EQ((std::vector<int>{c.xs[9], c.ys[9]}), (std::vector<int>{2, 5}));
    EXPECT_EQ(loop_winds_clockwise(c.xs, c.ys, 7), 1);

    // The inner side of the one-pixel ring leads back to A as well.
    ASSERT_EQ(features_share_loop(c, a, at(3, 5, 3, 4), 15, kRing.pixels, 7, 7), kContourLoop);

    // (B, limit) -> result; the output stays untouched.
    const std::vector<std::tuple<Minutia, int, int>> cases = {
        {b, 7, kContourDone},                // A's trace too short to reach B
        {at(3, 3, 3, 2), 30, kContourDone},  // B in the hole: never on A's boundary
    };
    for (const auto& [other, limit, want] : cases) {
        Contour untouched;
        untouched.append(1, 1, 1, 1);
        EXPECT_EQ(features_share_loop(untouched, a, other, limit, kRing.pixels, 7, 7), want) << other.y;
        EXPECT_EQ(untouched.count(), 1);
    }
    Contour unused;
    EXPECT_EQ(features_share_loop(unused, at(3, 1, 4, 1), b, 15, kRing.pixels, 7, 7), kContourIgnored);
}

TEST(FeaturesMakeHook, FollowsTheOtherSideOfTheEnding)
{
    // A ridge ending at (3, 2) with its edge pixel beyond the tip.
    const Picture p({
        "..........",
        "..........",
        "####......",
        "..........",
        "..........",
    });
    const Minutia a = at(3, 2, 4, 2);
    // (B) -> result
    const std::vector<std::pair<Minutia, int>> cases = {
        {at(1, 1, 1, 2), 1},  // above the ridge: clockwise
        {at(1, 3, 1, 2), 1},  // below it: counter-clockwise
        {at(8, 0, 8, 1), 0},  // both traces run off the left border first
    };
    for (const auto& [b, want] : cases) {
        EXPECT_EQ(features_make_hook(a, b, 30, p.pixels, p.width, p.height), want) << b.x << "," << b.y;
    }
    EXPECT_EQ(features_make_hook(a, at(1, 1, 1, 2), 2, p.pixels, p.width, p.height), 0);  // too few steps
    EXPECT_EQ(features_make_hook(at(3, 2, 2, 2), at(1, 1, 1, 2), 30, p.pixels, p.width, p.height),
              kContourIgnored);
}

TEST(PathHasFewTransitions, CountsValueChanges)
{
    const Picture p({"..#..#.##"});
    // (x1, x2) -> result
    for (const auto& [x1, x2, want] : std::vector<std::tuple<int, int, int>>{
             {0, 4, 1},  // . . # . .   two changes
             {0, 5, 0},  // three changes
             {3, 3, 1},  // a single point
             {5, 8, 1},  // # . # #
             {8, 0, 0},  // backwards
         }) {
        EXPECT_EQ(path_has_few_transitions(x1, 0, x2, 0, p.pixels, p.width, p.height), want)
            << x1 << "-" << x2;
    }
}

}  // namespace
}  // namespace ridgewise
