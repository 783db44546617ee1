/*
 * Exercises the minutia list and the small rules used while scanning for minutiae. Covered are
 * building a minutia, the duplicate and replacement rules of the scanned and unique adds, growth
 * by a thousand slots, stable sorting by position, removal by index, and how type, appearing side
 * and direction are derived. Most add tests read a synthetic ridge band through its pixels. Each
 * case starts from a fresh list built by list_of, so one case's result never leaks into the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "detect/records.h"

namespace ridgewise {
namespace {

// 40 x 16, ridge (1) on rows 4..8: a straight upper boundary with valley edge
// pixels on row 3, and a lower one with edge pixels on row 9.
struct Band {
    // The band's pixel buffer is row-major, so pixel (x, y) is pixels[y * kWidth + x].
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 16;
    std::vector<std::uint8_t> pixels;
    Band() : pixels(kWidth * kHeight, 0)
    {
        // Rows 4 to 8 become ridge, which leaves rows 3 and 9 as the valley rows that the endings
        // below use as their edge rows.
        for (int y = 4; y <= 8; ++y) {
            for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = 1;
        }
    }
};

// The edge pixel takes the minutia's own column and only changes row. The type argument is always
// 1, and the "other type" case differs from an ending only in that field.
Minutia ending(int x, int y, int edge_y, int direction)
{
    Minutia m;
    // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT. A failure
    // is reported, but the minutia is still returned.
    EXPECT_EQ(new_minutia(m, x, y, x, edge_y, direction, 0.99, 1, 0, 3), 0);
    return m;
}

// Far enough apart (10 pixels) that no two of them resemble each other.
Minutia spread(int i)
{
    // Lays out 100 minutiae per row, 10 pixels apart, with the edge one row above. For example,
    // spread(123) gives (230, 10) with its edge at (230, 9), and spread(1000) gives (0, 100).
    return ending((i % 100) * 10, (i / 100) * 10, (i / 100) * 10 - 1, 0);
}

MinutiaList list_of(const std::vector<Minutia>& minutiae)
{
    MinutiaList list;
    // The default create gives 1000 slots, which the capacity checks further down rely on.
    EXPECT_EQ(minutia_list_create(list), 0);
    for (const Minutia& m : minutiae) EXPECT_EQ(list.append(m), 0);
    return list;
}

std::vector<Minutia> contents(const MinutiaList& list)
{
    // Copies the items out, so a whole list can be compared in one EXPECT_EQ and printed on
    // failure.
    return {list.items().begin(), list.items().end()};
}

TEST(MinutiaNew, StoresEveryField)
{
    Minutia m;
    ASSERT_EQ(new_minutia(m, 1, 2, 3, 4, 5, 0.5, 0, 1, 10), 0);
    // The brace order matches the argument order of new_minutia, so every field lands where it was
    // passed.
    EXPECT_EQ(m, (Minutia{1, 2, 3, 4, 5, 0.5, 0, 1, 10}));
}

TEST(MinutiaListAddScanned, DuplicateRules)
{
    const Band band;
    // The held ending has direction 1, so the cases compare directions circularly. Direction 5 is
    // 4 away, 30 is 3 away across the wrap, and 6 is 5 away.
    const Minutia held = ending(10, 4, 3, 1);
    struct Case {
        const char* what;
        Minutia candidate;
        int want;
    };
    const std::vector<Case> cases = {
        {"same position, direction within 4", ending(10, 4, 3, 5), kMinutiaNotAdded},
        {"same position, 1 and 30 differ by 3", ending(10, 4, 3, 30), kMinutiaNotAdded},
        {"same position, direction 5 apart", ending(10, 4, 3, 6), kMinutiaAdded},
        {"same position, other type", Minutia{10, 4, 10, 3, 1, 0.99, 0, 0, 3}, kMinutiaAdded},
        {"10 pixels away on the same boundary", ending(20, 4, 3, 1), kMinutiaAdded},
        {"10 rows away", ending(10, 14, 13, 1), kMinutiaAdded},
        {"near but on the other boundary", ending(13, 8, 9, 1), kMinutiaAdded},
    };
    // Whatever the scan and block direction, none of these is a replacement.
    for (const auto& [scan, block] : std::vector<std::pair<int, int>>{{0, 0}, {1, 8}, {0, -1}}) {
        for (const Case& c : cases) {
            // A fresh list for each case, so an earlier add cannot make a later candidate look
            // like a duplicate.
            MinutiaList list = list_of({held});
            EXPECT_EQ(minutia_list_add_scanned(list, c.candidate, scan, block, band.pixels, Band::kWidth,
                                               Band::kHeight),
                      c.want)
                << c.what << ", scan " << scan << " block " << block;
            // Whether the candidate is added or refused, the held minutia stays in slot 0,
            // unchanged.
            EXPECT_EQ(list[0], held) << c.what;
            EXPECT_EQ(list.count(), c.want == kMinutiaAdded ? 2 : 1) << c.what;
        }
    }
}

TEST(MinutiaListAddScanned, ReplacesOnlyFromTheScanSuitedToTheBlock)
{
    const Band band;
    const Minutia held = ending(10, 4, 3, 0);
    const Minutia candidate = ending(13, 4, 3, 2);  // 3 contour steps clockwise of the held one
    // (scan, block direction) -> replaced?
    const std::vector<std::tuple<int, int, bool>> cases = {
        {0, 0, true},   {0, 4, true},   {0, 13, true}, {0, 15, true},  {0, 5, false},
        {0, 12, false}, {0, -1, false}, {1, 5, true},  {1, 8, true},   {1, 12, true},
        {1, 4, false},  {1, 13, false}, {1, 0, false}, {1, -1, false},
    };
    // Across these cases, replacement happens exactly when scan equals
    // scan_direction_for_block(block, 16), as listed in TypeAndScanDirection, and never for block
    // -1. In every other case the candidate is refused and the held one kept.
    for (const auto& [scan, block, replaced] : cases) {
        MinutiaList list = list_of({held});
        EXPECT_EQ(
            minutia_list_add_scanned(list, candidate, scan, block, band.pixels, Band::kWidth, Band::kHeight),
            replaced ? kMinutiaAdded : kMinutiaNotAdded)
            << "scan " << scan << " block " << block;
        // On replacement the held minutia is gone and the candidate is the only entry.
        EXPECT_EQ(contents(list), std::vector<Minutia>{replaced ? candidate : held})
            << "scan " << scan << " block " << block;
    }
    // Counter-clockwise is searched too, and 9 pixels away is still near.
    MinutiaList list = list_of({ending(19, 4, 3, 0)});
    EXPECT_EQ(
        minutia_list_add_scanned(list, ending(10, 4, 3, 0), 0, 0, band.pixels, Band::kWidth, Band::kHeight),
        kMinutiaAdded);
    // The held ending at column 19 was removed and replaced by the candidate at column 10.
    EXPECT_EQ(contents(list), std::vector<Minutia>{ending(10, 4, 3, 0)});
}

TEST(MinutiaListAddScanned, OneCandidateCanReplaceSeveral)
{
    const Band band;
    const Minutia far = ending(35, 14, 13, 0);
    const Minutia candidate = ending(13, 4, 3, 0);
    // The candidate at column 13 lies 3 pixels from both endings on row 4, so both are removed,
    // while the one on row 14 is kept.
    MinutiaList list = list_of({ending(10, 4, 3, 0), far, ending(16, 4, 3, 0)});
    EXPECT_EQ(minutia_list_add_scanned(list, candidate, 0, 0, band.pixels, Band::kWidth, Band::kHeight),
              kMinutiaAdded);
    // The kept entry stays first and the candidate is appended after it.
    EXPECT_EQ(contents(list), (std::vector<Minutia>{far, candidate}));
}

TEST(MinutiaListAddUnique, RefusesWithoutRemoving)
{
    const Band band;
    const Minutia held = ending(10, 4, 3, 0);
    MinutiaList list = list_of({held});
    // The scanned add with scan 0 and block 0 would replace on this candidate; the unique add only
    // refuses it and removes nothing.
    EXPECT_EQ(minutia_list_add_unique(list, ending(13, 4, 3, 2), band.pixels, Band::kWidth, Band::kHeight),
              kMinutiaNotAdded);
    EXPECT_EQ(minutia_list_add_unique(list, ending(10, 4, 3, 30), band.pixels, Band::kWidth, Band::kHeight),
              kMinutiaNotAdded);
    EXPECT_EQ(contents(list), std::vector<Minutia>{held});
    // The candidate sits on the lower boundary (edge row 9), so it does not resemble the held one
    // and is appended.
    EXPECT_EQ(minutia_list_add_unique(list, ending(13, 8, 9, 0), band.pixels, Band::kWidth, Band::kHeight),
              kMinutiaAdded);
    EXPECT_EQ(list.count(), 2);
}

TEST(MinutiaListCreate, RefusesAnImpossibleCapacityAndKeepsTheList)
{
    MinutiaList list = list_of({spread(0)});
    EXPECT_EQ(minutia_list_create(list, -1), kListNoMemoryForSlots);
    EXPECT_EQ(contents(list), std::vector<Minutia>{spread(0)});
    // Still the 1000 slots from list_of's default create.
    EXPECT_EQ(list.capacity(), 1000);
}

TEST(MinutiaListAdd, GrowsByAThousandWhenFull)
{
    const std::vector<std::uint8_t> unused;  // no two minutiae resemble: the image is never read
    // Both add functions share the same growth behaviour.
    for (const bool unique : {false, true}) {
        MinutiaList list;
        ASSERT_EQ(minutia_list_create(list), 0);
        // Fills the list exactly to its 1000 slots, so the next add has to grow it.
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(list.append(spread(i)), 0);
        EXPECT_EQ(list.capacity(), 1000);
        const int rc = unique ? minutia_list_add_unique(list, spread(1000), unused, 0, 0)
                              : minutia_list_add_scanned(list, spread(1000), 0, 0, unused, 0, 0);
        EXPECT_EQ(rc, kMinutiaAdded);
        EXPECT_EQ(list.count(), 1001);
        EXPECT_EQ(list.capacity(), 2000);
        // After growing, the new entry is at index 1000 and the old entries remain in place.
        EXPECT_EQ(list[1000], spread(1000));
        EXPECT_EQ(list[999], spread(999));
    }
    // A full list grows before the duplicate test, even when the candidate is refused.
    MinutiaList full = list_of({});
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(full.append(spread(i)), 0);
    // spread(5) is already held, so this add is refused.
    EXPECT_EQ(minutia_list_add_scanned(full, spread(5), 0, 0, unused, 0, 0), kMinutiaNotAdded);
    EXPECT_EQ(full.count(), 1000);
    EXPECT_EQ(full.capacity(), 2000);
}

TEST(MinutiaListSort, StableByRowThenColumn)
{
    MinutiaList empty = list_of({});
    // Sorting an empty list succeeds and leaves it empty.
    EXPECT_EQ(minutia_list_sort_by_position(empty, 40), 0);
    EXPECT_EQ(empty.count(), 0);

    // With width 40 the key is y * 40 + x. That gives c 119, b 122, a 127, a_twin 127 and wraps
    // 160, hence the expected order c, b, a, a_twin, wraps.
    const Minutia a = ending(7, 3, 2, 0), b = ending(2, 3, 2, 5), c = ending(39, 2, 1, 0);
    const Minutia a_twin = ending(7, 3, 2, 9);  // same key as a, held after it
    const Minutia wraps = ending(0, 4, 3, 0);   // key 160, just after row 3's last column
    MinutiaList list = list_of({a, wraps, b, a_twin, c});
    ASSERT_EQ(minutia_list_sort_by_position(list, 40), 0);
    EXPECT_EQ(contents(list), (std::vector<Minutia>{c, b, a, a_twin, wraps}));

    // The slots now match the count, and a later add still has room to grow.
    EXPECT_EQ(list.capacity(), 5);
    ASSERT_EQ(list.append(spread(0)), 0);
    EXPECT_EQ(list.count(), 6);
    EXPECT_GE(list.capacity(), 6);
}

TEST(SortedOrder, GivesFormerPositions)
{
    // Sorted keys 0, 1, 2, 2 came from positions 3, 1, 0, 2. The two equal keys keep their earlier
    // order, and the keys are sorted in place.
    std::vector<int> keys = {2, 1, 2, 0};
    std::vector<int> order;
    ASSERT_EQ(sorted_order(order, keys), 0);
    EXPECT_EQ(order, (std::vector<int>{3, 1, 0, 2}));
    EXPECT_EQ(keys, (std::vector<int>{0, 1, 2, 2}));
    std::vector<int> none;
    ASSERT_EQ(sorted_order(order, none), 0);
    EXPECT_TRUE(order.empty());
}

TEST(MinutiaListRemove, IndexOutsideChangesNothing)
{
    const Minutia a = spread(0), b = spread(1), c = spread(2);
    // -1 is below the range, 3 equals the count, and 4 is past it.
    for (const int index : {-1, 3, 4}) {
        MinutiaList list = list_of({a, b, c});
        EXPECT_EQ(minutia_list_remove_at(index, list), kRemoveIndexOutOfRange) << index;
        EXPECT_EQ(contents(list), (std::vector<Minutia>{a, b, c}));
    }
    MinutiaList list = list_of({a, b, c});
    ASSERT_EQ(minutia_list_remove_at(1, list), 0);
    // Removing index 1 shifts c down into its slot, keeping the order.
    EXPECT_EQ(contents(list), (std::vector<Minutia>{a, c}));
    MinutiaList one = list_of({a});
    ASSERT_EQ(minutia_list_remove_at(0, one), 0);
    EXPECT_TRUE(one.empty());
}

TEST(MinutiaRules, AppearingFromEdge)
{
    // (edge x, edge y) around the feature (5, 5) -> appearing
    const std::vector<std::tuple<int, int, int>> cases = {
        {4, 5, 1}, {6, 5, 0}, {5, 4, 1}, {5, 6, 0}, {4, 6, 1}, {6, 4, 0}, {5, 5, kEdgeOnFeature},
    };
    // The cases expect 1 when the edge pixel lies left of the feature and 0 when it lies right.
    // With equal columns, above gives 1 and below gives 0, and the feature's own pixel gives
    // kEdgeOnFeature.
    for (const auto& [ex, ey, want] : cases) {
        EXPECT_EQ(appearing_from_edge(5, 5, ex, ey), want) << ex << "," << ey;
    }
}

TEST(MinutiaRules, TypeAndScanDirection)
{
    // Any nonzero pixel gives type 1.
    EXPECT_EQ(type_from_pixel(0), 0);
    EXPECT_EQ(type_from_pixel(1), 1);
    EXPECT_EQ(type_from_pixel(255), 1);
    // Scan 0 for block directions 0 to 4 and 13 to 15, scan 1 for 5 to 12.
    const std::vector<int> scans = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
    for (int d = 0; d < 16; ++d) EXPECT_EQ(scan_direction_for_block(d, 16), scans[d]) << d;
}

TEST(MinutiaRules, DirectionFromBlock)
{
    // (scan, appearing, block direction) -> minutia direction
    const std::vector<std::tuple<int, int, int, int>> cases = {
        {0, 1, 0, 16},  {0, 0, 0, 0},   {1, 1, 0, 0}, {1, 0, 0, 16}, {0, 1, 8, 24}, {0, 0, 8, 8},
        {1, 1, 8, 8},   {1, 0, 8, 24},  {0, 1, 9, 9}, {1, 1, 9, 9},  {0, 0, 9, 25}, {1, 0, 15, 31},
        {0, 1, 15, 15}, {1, 0, 12, 28}, {0, 0, 3, 3}, {1, 0, 3, 19},
    };
    // Each expected result is the block direction or that plus 16. With scan 1, 16 is added only
    // when appearing is 0. With scan 0, it is added to blocks 0 to 8 when appearing is 1, and to
    // blocks 9 to 15 when appearing is 0.
    for (const auto& [scan, appearing, block, want] : cases) {
        EXPECT_EQ(direction_from_block(scan, appearing, block, 16), want)
            << "scan " << scan << " appearing " << appearing << " block " << block;
    }
}

}  // namespace
}  // namespace ridgewise
