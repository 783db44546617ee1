#include "match/match_score.h"

#include <gtest/gtest.h>

#include <vector>

#include "hand_made.h"
#include "synthetic_print.h"

namespace ridgewise {
namespace {

using testing::make_template;
using testing::Point;
using testing::prepared;
using testing::prepared_points;
using testing::PrintRecipe;
using testing::template_of;

PrintRecipe recipe(unsigned finger, int minutiae)
{
    PrintRecipe r;
    r.finger = finger;
    r.minutiae = minutiae;
    return r;
}

TopPairs top_of(int rows)
{
    TopPairs top;
    top.count = rows;
    for (int r = 0; r < rows; ++r) top.pairs[static_cast<std::size_t>(r)] = {r, r};
    return top;
}

// Row r pairs tested entry r with enrolled entry r. Tested entries lie 1000
// apart; enrolled entry r is pushed `offsets[r]` further, so two rows agree in
// distance when their offsets differ by at most 6.
std::optional<AnchorCouple> anchor_for(const std::vector<int>& offsets,
                                       const std::vector<int>& enrolled_directions = {})
{
    std::vector<Point> tested, enrolled;
    for (std::size_t r = 0; r < offsets.size(); ++r) {
        const int x = 1000 * static_cast<int>(r);
        tested.push_back({x, 0});
        enrolled.push_back({x + offsets[r], 0, r < enrolled_directions.size() ? enrolled_directions[r] : 0});
    }
    AnchorCouple anchor{};
    if (!find_anchor_couple(prepared_points(tested), prepared_points(enrolled),
                            top_of(static_cast<int>(offsets.size())), anchor))
        return std::nullopt;
    return anchor;
}

std::vector<int> spread_offsets(int rows)
{
    std::vector<int> offsets;
    for (int r = 0; r < rows; ++r) offsets.push_back(100 * r);
    return offsets;
}

TEST(AnchorCouple, FirstAgreeingCoupleInTryingOrder)
{
    std::vector<int> offsets = spread_offsets(15);
    EXPECT_EQ(anchor_for(offsets), std::nullopt);

    offsets[3] = offsets[1] + 6;  // (1, 3)
    offsets[4] = offsets[2];      // (2, 4), tried later
    auto anchor = anchor_for(offsets);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->first, (MatchedPair{1, 1}));
    EXPECT_EQ(anchor->second, (MatchedPair{3, 3}));

    offsets[14] = offsets[0] - 6;  // (0, 14) comes before every (1, j)
    anchor = anchor_for(offsets);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->second, (MatchedPair{14, 14}));

    offsets = spread_offsets(15);
    offsets[3] = offsets[1] + 7;
    EXPECT_EQ(anchor_for(offsets), std::nullopt);
}

TEST(AnchorCouple, RowsFromFiveOnNeverLead)
{
    std::vector<int> offsets = spread_offsets(15);
    offsets[6] = offsets[5];
    EXPECT_EQ(anchor_for(offsets), std::nullopt);
    offsets = spread_offsets(15);
    offsets[5] = offsets[4];
    EXPECT_TRUE(anchor_for(offsets));
}

TEST(AnchorCouple, RotationsMustAgreeWithinOneStep)
{
    std::vector<int> offsets = spread_offsets(3);
    offsets[2] = offsets[0];
    const auto anchor = anchor_for(offsets, {3, 9, 4});  // rotations 3 and 4
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->rotation, 3);
    EXPECT_EQ(anchor_for(offsets, {3, 9, 5}), std::nullopt);
}

TEST(AnchorCouple, NeedsTwoRealRows)
{
    EXPECT_EQ(anchor_for({}), std::nullopt);
    EXPECT_EQ(anchor_for({0}), std::nullopt);
    EXPECT_TRUE(anchor_for({0, 0}));
}

// Entries 0 and 1 are the anchors, entry 2 the pair under test, the same in
// both prints; entry 2's neighbour slots are filled in by hand.
struct AlignedFixture {
    PreparedTemplate tested = prepared_points({{0, 0}, {100, 0}, {50, 50}});
    PreparedTemplate enrolled = tested;
    AnchorCouple anchor{{0, 0}, {1, 1}, 0};

    // Only tested slot a and enrolled slot b hold similar neighbours.
    void similar_only(int a, int b)
    {
        for (std::size_t s = 0; s < kNeighbourCount; ++s) {
            tested.entries[2].neighbour_distances[s] = 1000;
            enrolled.entries[2].neighbour_distances[s] = 500;
        }
        tested.entries[2].neighbour_distances[static_cast<std::size_t>(a)] = 30;
        enrolled.entries[2].neighbour_distances[static_cast<std::size_t>(b)] = 37;
    }

    std::vector<MatchedPair> aligned() const
    {
        AlignedList list;
        collect_aligned_pairs(tested, enrolled, anchor, list);
        return {list.pairs.begin(), list.pairs.begin() + list.count};
    }
};

TEST(AlignedPairs, NeighbourWindowTable)
{
    const std::vector<std::vector<int>> windows = {{0, 1, 2, 3},    {0, 1, 2, 3},    {0, 1, 2, 3, 4},
                                                   {1, 2, 3, 4, 5}, {2, 3, 4, 5, 6}, {3, 4, 5, 6, 7},
                                                   {3, 4, 5, 6, 7}, {3, 4, 5, 6, 7}};
    int combinations = 0;
    for (int a = 0; a < kNeighbourCount; ++a) {
        for (int b = 0; b < kNeighbourCount; ++b) {
            AlignedFixture fixture;
            fixture.similar_only(a, b);
            const auto& window = windows[static_cast<std::size_t>(a)];
            const bool inside = std::find(window.begin(), window.end(), b) != window.end();
            combinations += inside;
            const std::vector<MatchedPair> expected =
                inside ? std::vector<MatchedPair>{{2, 2}} : std::vector<MatchedPair>{};
            EXPECT_EQ(fixture.aligned(), expected) << a << " with " << b;
        }
    }
    EXPECT_EQ(combinations, 38);
}

TEST(AlignedPairs, NeighbourDistancesWithinSeven)
{
    AlignedFixture fixture;
    fixture.similar_only(1, 1);
    fixture.enrolled.entries[2].neighbour_distances[1] = 38;
    EXPECT_TRUE(fixture.aligned().empty());
}

TEST(AlignedPairs, TypesMayDifferAndAnchorMinutiaeNeverAlign)
{
    AlignedFixture fixture;
    fixture.tested.entries[2].type = 1;
    EXPECT_EQ(fixture.aligned(), (std::vector<MatchedPair>{{2, 2}}));

    // Every pair of an identical print: none holds an anchor minutia or a twin of one.
    const auto points = prepared_points({{0, 0}, {100, 0}, {50, 50}, {60, 90}, {0, 0}, {10, 80}});
    AlignedList list;
    collect_aligned_pairs(points, points, {{0, 0}, {1, 1}, 0}, list);
    ASSERT_GT(list.count, 0);
    for (int i = 0; i < list.count; ++i) {
        const MatchedPair& p = list.pairs[static_cast<std::size_t>(i)];
        for (int excluded : {0, 1, 4}) {
            EXPECT_NE(p.tested, excluded);
            EXPECT_NE(p.enrolled, excluded);
        }
    }
}

int groups(const std::vector<Point>& tested, const std::vector<Point>& enrolled)
{
    AlignedList aligned;
    aligned.count = static_cast<int>(tested.size());
    for (int i = 0; i < aligned.count; ++i) aligned.pairs[static_cast<std::size_t>(i)] = {i, i};
    return count_groups(prepared_points(tested), prepared_points(enrolled), aligned);
}

const std::vector<Point> kSevenPoints = {{0, 0},   {40, 10},   {-30, 25}, {15, -45},
                                         {70, 60}, {-60, -20}, {5, 90}};

TEST(CountGroups, SixPairsNeverScoreSevenConsistentOnesDo)
{
    const std::vector<Point> six(kSevenPoints.begin(), kSevenPoints.begin() + 6);
    EXPECT_EQ(groups(six, six), 0);
    // The first seed has 6 supporters; every later seed then 5 or more.
    EXPECT_EQ(groups(kSevenPoints, kSevenPoints), 7);
}

TEST(CountGroups, NoFirstGroupWithoutSixSupporters)
{
    std::vector<Point> enrolled = kSevenPoints;
    enrolled[6] = {300, -200};  // consistent with nothing
    EXPECT_EQ(groups(kSevenPoints, enrolled), 0);
}

// Seen from the first seed at (0, 0), three points lie just above 180 degrees
// and three just below -180 in the tested print; in the enrolled print all six
// lie just below 180. Angles are not wrapped, so the two sides disagree by
// about 358 degrees and only the first seed scores.
TEST(CountGroups, AnglesEitherSideOf180DoNotWrap)
{
    const std::vector<Point> tested = {{0, 0}, {100, 1}, {150, 2}, {200, 3}, {100, -1}, {150, -2}, {200, -3}};
    const std::vector<Point> enrolled = {{0, 0}, {100, 4}, {150, 6}, {200, 8}, {100, 2}, {150, 2}, {200, 3}};
    EXPECT_EQ(groups(tested, tested), 7);
    EXPECT_EQ(groups(enrolled, enrolled), 7);
    EXPECT_EQ(groups(tested, enrolled), 1);
}

TEST(MatchTemplates, FewCandidatesCannotReachAnAnchorThroughFillerRows)
{
    // Two same-type pairs whose centres agree in nothing else: at most two
    // candidates exist, so no pair (0, 0) may stand in for the missing rows.
    const auto tested = template_of({{10, 10, 0, 1}, {200, 10, 8, 1}});
    const auto enrolled = template_of({{10, 10, 0, 1}, {10, 60, 20, 1}});
    PreparedTemplate t = prepared(tested), e = prepared(enrolled);
    CandidateList candidates;
    collect_candidate_pairs(t, e, candidates);
    TopPairs top;
    rank_by_support(t, e, candidates, top);
    EXPECT_EQ(top.count, candidates.count);
    AnchorCouple anchor{};
    EXPECT_FALSE(find_anchor_couple(t, e, top, anchor));
    EXPECT_EQ(match_templates(tested, enrolled), 0);
}

TEST(MatchTemplates, EmptyStoresScoreZero)
{
    const auto some = make_template(recipe(3, 30));
    EXPECT_EQ(match_templates(NeighbourTemplate{}, some), 0);
    EXPECT_EQ(match_templates(some, NeighbourTemplate{}), 0);
}

TEST(MatchTemplates, BrokenTemplatesAreRefused)
{
    const auto good = make_template(recipe(3, 30));
    NeighbourTemplate broken = good;
    broken.entries[4].neighbours[2] = 30;
    EXPECT_EQ(match_templates(broken, good), kInvalidTemplate);
    EXPECT_EQ(match_templates(good, broken), kInvalidTemplate);
    PreparedTemplate out;
    out.count = 5;
    EXPECT_EQ(prepare_template(broken, out), kInvalidTemplate);
    EXPECT_EQ(out.count, 5);
}

TEST(MatchTemplates, SameFingerScoresHighOthersBelowSix)
{
    for (unsigned finger = 1; finger <= 6; ++finger) {
        SCOPED_TRACE(finger);
        const PrintRecipe first = recipe(finger, 45);
        const auto tested = make_template(first);
        EXPECT_GE(match_templates(tested, tested), 20);

        PrintRecipe again = first;
        again.pose = {0.15, 10.0, -8.0};
        again.capture = 9;
        again.jitter = 1;
        again.lost = 4;
        again.extra = 3;
        EXPECT_GE(match_templates(make_template(again), tested), kVerificationThreshold);

        PrintRecipe other = first;
        other.finger = finger + 100;
        EXPECT_LT(match_templates(make_template(other), tested), kVerificationThreshold);
    }
}

}  // namespace
}  // namespace ridgewise
