/*
 * Builds neighbour templates from hand-placed minutiae on a 64×64 image whose only dark pixels are
 * one-pixel vertical ridge columns. The tests then check neighbour order, ridge counts, slot
 * padding, the capacity cap, rebuilds, enrolment copies and validity checks. `minutiae_at` places
 * each feature point one pixel below its edge point. `ridges_in_columns` paints the given columns
 * 0 on a 255 background. `build` runs `build_tested_template` into a fresh store.
 */
#include "match/neighbour_template.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace ridgewise {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 64;

using Slots = std::array<int, kNeighbourCount>;

// Minutiae whose edge points are the given positions.
MinutiaList minutiae_at(const std::vector<std::pair<int, int>>& edges)
{
    MinutiaList list;
    list.create();
    int direction = 0;
    for (const auto& [x, y] : edges) {
        Minutia m;
        m.x = x;
        // Keeping the feature point apart from the edge point lets the first test show that the
        // store records the edge point.
        m.y = y + 1;
        m.edge_x = x;
        m.edge_y = y;
        // Direction is incremented before the type is taken, so entry i gets direction i % 32 and
        // type (i + 1) % 2.
        m.direction = direction++ % 32;
        m.type = direction % 2;
        list.append(m);
    }
    return list;
}

// Vertical ridges, one pixel wide, in the given columns.
std::vector<std::uint8_t> ridges_in_columns(const std::vector<int>& columns)
{
    // Row-major: pixel (x, y) sits at y * kWidth + x.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kWidth) * kHeight, 255);
    for (int column : columns)
        for (int y = 0; y < kHeight; ++y) image[static_cast<std::size_t>(y) * kWidth + column] = 0;
    return image;
}

TestedStore build(const MinutiaList& list, const std::vector<std::uint8_t>& image)
{
    TestedStore store;
    build_tested_template(list, image, kWidth, kHeight, store);
    return store;
}

// With no other entry, every one of the eight slots names entry 0, itself, with ridge count 0.
TEST(NeighbourTemplate, OneMinutiaListsItselfEightTimes)
{
    const MinutiaList list = minutiae_at({{10, 20}});
    const TestedStore store = build(list, ridges_in_columns({5, 15}));
    ASSERT_EQ(store.count, 1);
    const TemplateEntry& entry = store.entries[0];
    EXPECT_EQ(entry.x, 10);  // the edge point, not the feature point
    EXPECT_EQ(entry.y, 20);
    EXPECT_EQ(entry.direction, list[0].direction);
    EXPECT_EQ(entry.type, list[0].type);
    EXPECT_EQ(entry.neighbours, Slots{});
    EXPECT_EQ(entry.ridge_counts, Slots{});
}

TEST(NeighbourTemplate, FiveMinutiaeFillTheLastSlotsWithEntryZero)
{
    // On one row at x = 5, 12, 20, 31, 45; ridges at columns 8 and 40.
    const TestedStore store =
        build(minutiae_at({{5, 30}, {12, 30}, {20, 30}, {31, 30}, {45, 30}}), ridges_in_columns({8, 40}));
    ASSERT_EQ(store.count, 5);
    const auto& e = store.entries;
    // Entry 0 at x = 5 crosses column 8 to reach every neighbour, and also crosses column 40 to
    // reach x = 45, giving counts 1, 1, 1, 2.
    EXPECT_EQ(e[0].neighbours, (Slots{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(e[0].ridge_counts, (Slots{1, 1, 1, 2, 0, 0, 0, 0}));
    // Entry 2 at x = 20 lists its neighbours nearest first: 12 (distance 8), 31 (11), 5 (15), 45
    // (25).
    EXPECT_EQ(e[2].neighbours, (Slots{1, 3, 0, 4, 0, 0, 0, 0}));
    // Only the paths to x = 5 and x = 45 cross a ridge (columns 8 and 40). The padding slots name
    // entry 0 and repeat its count, here 1.
    EXPECT_EQ(e[2].ridge_counts, (Slots{0, 0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(e[4].neighbours, (Slots{3, 2, 1, 0, 0, 0, 0, 0}));
    // Entry 4 at x = 45 crosses column 40 on every path and column 8 only on the way to x = 5, so
    // its padding repeats entry 0's count of 2.
    EXPECT_EQ(e[4].ridge_counts, (Slots{1, 1, 1, 2, 2, 2, 2, 2}));
}

TEST(NeighbourTemplate, CoincidentEntriesAndEqualDistancesSortByIndex)
{
    // Entries 1 and 3 share a pixel; entries 0 and 2 lie 10 away from entry 1 on either side.
    const TestedStore store =
        build(minutiae_at({{20, 30}, {30, 30}, {40, 30}, {30, 30}}), ridges_in_columns({}));
    const auto& e = store.entries;
    // Entries 0 and 2 are equally far from entry 1, and they appear in index order.
    EXPECT_EQ(e[1].neighbours, (Slots{3, 0, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(e[3].neighbours, (Slots{3, 0, 2, 0, 0, 0, 0, 0}));  // the earlier twin comes first
    EXPECT_EQ(e[1].ridge_counts[0], 0);
    EXPECT_EQ(e[3].ridge_counts[0], 0);
}

TEST(NeighbourTemplate, RidgeCountIsHalfTheValueChanges)
{
    const auto image = ridges_in_columns({10, 20});
    const auto at = [](int x, int y) {
        TemplateEntry entry;
        entry.x = x;
        entry.y = y;
        return entry;
    };
    EXPECT_EQ(count_ridges(image, kWidth, at(2, 5), at(8, 5)), 0);     // all background
    EXPECT_EQ(count_ridges(image, kWidth, at(10, 5), at(10, 40)), 0);  // along a ridge
    // Starting on the ridge at column 10 and leaving it is one change, and halving rounds down to
    // 0.
    EXPECT_EQ(count_ridges(image, kWidth, at(10, 5), at(18, 5)), 0);   // one change
    EXPECT_EQ(count_ridges(image, kWidth, at(2, 5), at(20, 5)), 1);    // three changes
    EXPECT_EQ(count_ridges(image, kWidth, at(2, 5), at(30, 9)), 2);    // four changes
    EXPECT_EQ(count_ridges(image, kWidth, at(7, 7), at(7, 7)), 0);     // one point
}

// 230 edge points are laid out in rows of 60, 12 pixels apart, all inside the image. The store
// keeps entries in list order up to capacity and leaves the list itself unchanged.
TEST(NeighbourTemplate, KeepsTheFirst200MinutiaeOfALongerList)
{
    std::vector<std::pair<int, int>> edges;
    for (int i = 0; i < 230; ++i) edges.emplace_back(i % 60 + 2, i / 60 * 12 + 5);
    const MinutiaList list = minutiae_at(edges);
    const TestedStore store = build(list, ridges_in_columns({33}));
    ASSERT_EQ(store.count, kTemplateCapacity);
    EXPECT_EQ(store.entries[199].x, list[199].edge_x);
    EXPECT_EQ(store.entries[199].y, list[199].edge_y);
    EXPECT_TRUE(template_is_valid(store));
    EXPECT_EQ(list.count(), 230);
}

TEST(NeighbourTemplate, ARebuildLeavesLaterSlotsAlone)
{
    // A shorter rebuild resets only the count and rewrites the slots it needs. Entry 2 from the
    // earlier build stays as it was, and an empty list gives count 0.
    TestedStore store = build(minutiae_at({{5, 5}, {9, 5}, {15, 5}}), ridges_in_columns({}));
    const TemplateEntry third = store.entries[2];
    build_tested_template(minutiae_at({{40, 40}}), ridges_in_columns({}), kWidth, kHeight, store);
    EXPECT_EQ(store.count, 1);
    EXPECT_EQ(store.entries[2], third);
    build_tested_template(MinutiaList{}, ridges_in_columns({}), kWidth, kHeight, store);
    EXPECT_EQ(store.count, 0);
}

TEST(NeighbourTemplate, EnrollCopiesTheTestedStore)
{
    std::vector<std::pair<int, int>> edges;
    for (int i = 0; i < 210; ++i) edges.emplace_back(i % 50 + 3, i / 50 * 10 + 3);
    const TestedStore tested = build(minutiae_at(edges), ridges_in_columns({20, 30}));
    EnrolledStore enrolled;
    // The stale count of 7 shows that enrolment overwrites it; the 210 edges were capped at 200 by
    // the build.
    enrolled.count = 7;
    enroll_tested_template(tested, enrolled);
    ASSERT_EQ(enrolled.count, 200);
    for (int i = 0; i < enrolled.count; ++i) EXPECT_EQ(enrolled.entries[i], tested.entries[i]);
}

TEST(NeighbourTemplate, ValidityCatchesBrokenInvariants)
{
    TestedStore store = build(minutiae_at({{5, 5}, {9, 5}, {15, 5}}), ridges_in_columns({7}));
    ASSERT_TRUE(template_is_valid(store));
    const auto broken = [&](auto change) {
        TestedStore copy = store;
        change(copy);
        return !template_is_valid(copy);
    };
    // Each lambda breaks one rule on a copy. Count must lie within 0–200, neighbour indices must
    // be below count, ridge counts must be non-negative, direction within 0–31, type 0 or 1, and
    // coordinates non-negative.
    EXPECT_TRUE(broken([](TestedStore& s) { s.count = 201; }));
    EXPECT_TRUE(broken([](TestedStore& s) { s.count = -1; }));
    EXPECT_TRUE(broken([](TestedStore& s) { s.entries[1].neighbours[4] = 3; }));
    EXPECT_TRUE(broken([](TestedStore& s) { s.entries[1].neighbours[4] = -1; }));
    EXPECT_TRUE(broken([](TestedStore& s) { s.entries[2].ridge_counts[0] = -1; }));
    EXPECT_TRUE(broken([](TestedStore& s) { s.entries[0].direction = 32; }));
    EXPECT_TRUE(broken([](TestedStore& s) { s.entries[0].type = 2; }));
    EXPECT_TRUE(broken([](TestedStore& s) { s.entries[0].x = -1; }));
    EXPECT_TRUE(broken([](TestedStore& s) { s.count = 2; }));  // entries 0 and 1 still name entry 2
}

}  // namespace
}  // namespace ridgewise
