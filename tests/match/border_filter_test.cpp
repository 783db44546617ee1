#include "match/border_filter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ridgewise {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 200;
constexpr int kBifurcation = 0;
constexpr int kRidgeEnding = 1;

using Pixels = std::vector<std::pair<int, int>>;

std::vector<std::uint8_t> image_with_ridges(const Pixels& ridges)
{
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kWidth) * kHeight, 255);
    for (const auto& [x, y] : ridges) image[static_cast<std::size_t>(y) * kWidth + x] = 0;
    return image;
}

Minutia minutia_at(int x, int y, int type)
{
    Minutia m;
    m.x = x;
    m.y = y;
    m.edge_x = x;
    m.edge_y = y - 1;
    m.type = type;
    return m;
}

bool survives(int x, int y, const Pixels& ridges)
{
    MinutiaList list;
    list.create();
    list.append(minutia_at(x, y, kRidgeEnding));
    filter_border_minutiae(list, image_with_ridges(ridges), kWidth, kHeight);
    return list.count() == 1;
}

// Ridge pixels 5 away in the given directions, which keep those probes without
// any perpendicular scan.
Pixels near_ridges(int x, int y, bool left, bool right, bool down, bool up)
{
    Pixels pixels;
    if (left) pixels.emplace_back(x - 5, y);
    if (right) pixels.emplace_back(x + 5, y);
    if (down) pixels.emplace_back(x, y + 5);
    if (up) pixels.emplace_back(x, y - 5);
    return pixels;
}

Pixels operator+(Pixels a, const Pixels& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(BorderFilter, BifurcationsStayAndIsolatedRidgeEndingsGo)
{
    MinutiaList list;
    list.create();
    list.append(minutia_at(100, 100, kBifurcation));
    list.append(minutia_at(50, 50, kRidgeEnding));
    filter_border_minutiae(list, image_with_ridges({}), kWidth, kHeight);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list[0].type, kBifurcation);
}

TEST(BorderFilter, RidgesWithinReachOnAllFourSidesKeepTheEnding)
{
    EXPECT_TRUE(survives(100, 100, near_ridges(100, 100, true, true, true, true)));
    // 3 and 9 are the ends of the short scans; 2 and 10 lie outside them.
    EXPECT_TRUE(survives(100, 100, {{97, 100}, {109, 100}, {100, 109}, {100, 91}}));
    EXPECT_FALSE(survives(100, 100, {{98, 100}, {105, 100}, {100, 105}, {100, 95}}));
    EXPECT_FALSE(survives(100, 100, {{95, 100}, {105, 100}, {100, 110}, {100, 95}}));
}

// Each probe but one is kept by near ridges; the rows show when that one holds.
struct ProbeCase {
    const char* name;
    int x;
    int y;
    Pixels probe_ridges;
    bool left, right, down, up;  // which probes the near ridges keep
    bool kept;
};

TEST(BorderFilter, PerpendicularScans)
{
    const std::vector<ProbeCase> cases = {
        // Left: nothing 3..9 away, so the scans run in column x - 7, 80 rows each way.
        {"left: column x-7 above and below",
         100,
         100,
         {{88, 100}, {93, 30}, {93, 170}},
         false,
         true,
         true,
         true,
         true},
        {"left: column x-7 only below", 100, 100, {{88, 100}, {93, 170}}, false, true, true, true, false},
        {"left: 80 rows away is out of reach",
         100,
         100,
         {{93, 20}, {93, 170}},
         false,
         true,
         true,
         true,
         false},
        // Up and down kept through rows y -+ 7, which reach column 1, away from column x.
        {"left: x <= 3 scans its own column",
         2,
         100,
         {{2, 60}, {2, 130}, {1, 93}, {30, 93}, {1, 107}, {30, 107}},
         false,
         true,
         false,
         false,
         true},
        {"left: x <= 3 with its own column empty",
         2,
         100,
         {{1, 93}, {30, 93}, {1, 107}, {30, 107}},
         false,
         true,
         false,
         false,
         false},
        {"left: 4 <= x <= 9 scans column 3", 6, 100, {{3, 60}, {3, 130}}, false, true, true, true, true},
        {"left: 4 <= x <= 9 not column 4", 6, 100, {{4, 60}, {4, 130}}, false, true, true, true, false},
        // Right: the first scan runs to the last column.
        {"right: a ridge 150 away", 20, 100, {{170, 100}}, true, false, true, true, true},
        {"right: scans in column width-3", 100, 100, {{197, 2}, {197, 198}}, true, false, true, true, true},
        {"right: not in column width-4", 100, 100, {{196, 2}, {196, 198}}, true, false, true, true, false},
        // Down and up: the scans run in row y +- 7, 80 columns each way.
        {"down: row y+7 left and right", 100, 100, {{30, 107}, {170, 107}}, true, true, false, true, true},
        {"down: row y+7 only right", 100, 100, {{170, 107}}, true, true, false, true, false},
        {"up: row y-7 left and right", 100, 100, {{30, 93}, {170, 93}}, true, true, true, false, true},
        {"up: row y-8 is not scanned", 100, 100, {{30, 92}, {170, 92}}, true, true, true, false, false},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(survives(c.x, c.y, c.probe_ridges + near_ridges(c.x, c.y, c.left, c.right, c.down, c.up)),
                  c.kept);
    }
}

// The right probe's own-column case needs the up and down probes kept without
// ridges in column x; their perpendicular scans reach column x + 1.
TEST(BorderFilter, RightProbeNearTheEdgeFailsWithoutRidgesInItsColumn)
{
    const Pixels keep_up_down = {{178, 107}, {199, 107}, {178, 93}, {199, 93}};
    EXPECT_FALSE(survives(198, 100, keep_up_down + near_ridges(198, 100, true, false, false, false)));
    EXPECT_TRUE(survives(
        198, 100,
        keep_up_down + near_ridges(198, 100, true, false, false, false) + Pixels{{198, 2}, {198, 198}}));
}

TEST(BorderFilter, ConsecutiveRemovalsReexamineTheSameSlot)
{
    MinutiaList list;
    list.create();
    list.append(minutia_at(10, 10, kBifurcation));
    list.append(minutia_at(20, 20, kRidgeEnding));
    list.append(minutia_at(30, 30, kRidgeEnding));
    list.append(minutia_at(40, 40, kBifurcation));
    list.append(minutia_at(50, 50, kRidgeEnding));
    filter_border_minutiae(list, image_with_ridges({}), kWidth, kHeight);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list[0].x, 10);
    EXPECT_EQ(list[1].x, 40);

    MinutiaList empty;
    empty.create();
    filter_border_minutiae(empty, image_with_ridges({}), kWidth, kHeight);
    EXPECT_EQ(empty.count(), 0);
}

}  // namespace
}  // namespace ridgewise
