/*
 * Tests how candidate minutia pairs are found, weighed and ranked. Weight tables and the 32-step
 * direction circle are checked first. A hand-built star template then isolates each rule for
 * matching neighbour combinations: count, distance, ridge count, type, and differences beyond
 * 2^15. The last tests check the sort order of candidates and how rank_by_support orders and caps
 * its top pairs.
 */
#include "match/match_candidates.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "detect/geometry.h"
#include "hand_made.h"

namespace ridgewise {
namespace {

using testing::Point;
using testing::prepared;
using testing::prepared_points;
using testing::template_of;

TEST(MatchWeights, Tables)
{
    // Both tables are indexed by the distance difference dd, from 0 to 8.
    const std::vector<int> neighbour = {29, 29, 22, 16, 11, 7, 4, 2, 1};
    const std::vector<int> support = {21, 21, 21, 21, 15, 10, 6, 3, 1};
    for (int dd = 0; dd <= 8; ++dd) {
        EXPECT_EQ(neighbour_weight(dd), neighbour[static_cast<std::size_t>(dd)]) << dd;
        EXPECT_EQ(support_weight(dd), support[static_cast<std::size_t>(dd)]) << dd;
    }
}

TEST(MatchWeights, DirectionDifferenceOnTheMinutiaCircle)
{
    // On the 32-step circle 0 and 31 are one step apart, and no difference exceeds 16.
    EXPECT_EQ(minutia_direction_difference(0, 31), 1);
    EXPECT_EQ(minutia_direction_difference(0, 16), 16);
    EXPECT_EQ(minutia_direction_difference(5, 22), 15);
    EXPECT_EQ(minutia_direction_difference(3, 3), 0);
    // Every pair on the circle must agree with the general direction_difference at 32 steps.
    for (int a = 0; a < 32; ++a)
        for (int b = 0; b < 32; ++b)
            ASSERT_EQ(minutia_direction_difference(a, b), direction_difference(a, b, 32));
}

// A centre (entry 0) whose neighbour slot a is entry a + 1, in direction 4a so
// that slot a can only match slot a. Slot 0 lies `first_distance` to the right
// and `first_drop` down, with `first_ridges` ridges; enrolled slots from
// `matching` on have the other type.
struct Star {
    // Distance from the centre (100, 100) to the neighbour in slot 0. The other slots lie 10 + 3a
    // below the centre, so from 13 to 31.
    int first_distance = 20;
    int first_drop = 0;
    int first_ridges = 0;
    // Enrolled slots a >= matching get type 1 against the tested 0, so 4 leaves exactly slots 0 to
    // 3 able to match.
    int matching = 8;
    // Changing the centre type stops the two centres from ever being compared.
    int centre_type = 1;
};

// Entry a + 1 sits in slot a with direction 4a, so two slots' relative directions differ by at
// least 4 unless they are the same slot. Only entry 0's slots and slot 0's ridge count are filled
// in here.
NeighbourTemplate star(const Star& s)
{
    std::vector<Point> points = {{100, 100, 0, s.centre_type},
                                 {100 + s.first_distance, 100 + s.first_drop, 0, 0}};
    for (int a = 1; a < kNeighbourCount; ++a)
        points.push_back({100, 110 + 3 * a, 4 * a, a >= s.matching ? 1 : 0});
    NeighbourTemplate store = template_of(points);
    for (int a = 0; a < kNeighbourCount; ++a)
        store.entries[0].neighbours[static_cast<std::size_t>(a)] = a + 1;
    store.entries[0].ridge_counts[0] = s.first_ridges;
    return store;
}

// Returns the weight of the candidate that pairs the two centres, or nothing when that pair is not
// a candidate.
std::optional<int> centre_weight(const Star& tested, const Star& enrolled)
{
    CandidateList candidates;
    collect_candidate_pairs(prepared(star(tested)), prepared(star(enrolled)), candidates);
    for (int i = 0; i < candidates.count; ++i) {
        const CandidatePair& pair = candidates.pairs[static_cast<std::size_t>(i)];
        if (pair.tested == 0 && pair.enrolled == 0) return pair.weight;
    }
    return std::nullopt;
}

TEST(CandidatePairs, MatchingNeighbourCombinations)
{
    struct Case {
        const char* name;
        Star tested;
        Star enrolled;
        std::optional<int> weight;
    };
    // Worked numbers: a slot-0 distance of 20 against 12 gives dd 8, weight 1, and against 11
    // gives dd 9, which is rejected and leaves only 3 matches. Ridge counts 4 and 2 differ by 2
    // and pass, while 4 and 1 differ by 3 and fail. The point (28284, 28284) lies 39999.7 away,
    // truncated to 39999; against 39996 dd is 3, weight 16. 39999 - 7231 = 32768, and this must
    // still fail.
    const std::vector<Case> cases = {
        {"all eight", {}, {}, 8 * 29},
        {"four is enough", {}, {.matching = 4}, 4 * 29},
        {"three is not", {}, {.matching = 3}, std::nullopt},
        {"distance 20 against 12 weighs 1", {}, {.first_distance = 12, .matching = 4}, 1 + 3 * 29},
        {"distance 20 against 19 weighs 29", {}, {.first_distance = 19, .matching = 4}, 4 * 29},
        {"distance 20 against 11 does not match", {}, {.first_distance = 11, .matching = 4}, std::nullopt},
        {"ridge counts 4 and 2 match", {.first_ridges = 4}, {.first_ridges = 2, .matching = 4}, 4 * 29},
        {"ridge counts 4 and 1 do not",
         {.first_ridges = 4},
         {.first_ridges = 1, .matching = 4},
         std::nullopt},
        {"other types are never compared", {}, {.centre_type = 0}, std::nullopt},
        // Distances beyond 2^15: 39999 against 39996 match, against 7231 (2^15 apart) do not.
        {"far neighbours 3 apart",
         {.first_distance = 28284, .first_drop = 28284},
         {.first_distance = 28284, .first_drop = 28280, .matching = 4},
         16 + 3 * 29},
        {"far neighbours 2^15 apart",
         {.first_distance = 28284, .first_drop = 28284},
         {.first_distance = 7231, .matching = 4},
         std::nullopt},
        {"ridge counts at the bound",
         {.first_ridges = 32767},
         {.first_ridges = 32765, .matching = 4},
         4 * 29},
        {"ridge counts 2^15 - 1 apart",
         {.first_ridges = 32767},
         {.first_ridges = 0, .matching = 4},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(centre_weight(c.tested, c.enrolled), c.weight);
    }
}

TEST(CandidatePairs, SortedByWeightThenInFindingOrder)
{
    CandidateList candidates;
    collect_candidate_pairs(prepared(star({})), prepared(star({.first_distance = 12})), candidates);
    // The centre (weight 1 + 7 * 29) and each neighbour with its twin, whose 64
    // combinations all match entry 0; the first neighbour's twin lies 8 closer.
    std::vector<CandidatePair> expected;
    // Neighbours 2 to 8 have identical positions in both stars, so each pairs with its twin over
    // all 64 slot combinations at 29 apiece. These equal weights keep their finding order.
    // Neighbour 1's twin is 8 closer to entry 0, so each of its combinations weighs
    // neighbour_weight(8) = 1.
    for (int a = 2; a <= 8; ++a) expected.push_back({a, a, 64 * 29});
    // The centre gets 1 for slot 0 at dd 8 plus 29 for each of the 7 other slots: 204, between 64
    // * 29 and 64.
    expected.push_back({0, 0, 1 + 7 * 29});
    expected.push_back({1, 1, 64 * 1});
    ASSERT_EQ(candidates.count, static_cast<int>(expected.size()));
    EXPECT_EQ(
        std::vector<CandidatePair>(candidates.pairs.begin(), candidates.pairs.begin() + candidates.count),
        expected);
}

// Copies the pairs into a fixed-capacity list, so there must be no more pairs than the list holds.
CandidateList list_of(const std::vector<CandidatePair>& pairs)
{
    CandidateList list;
    list.count = static_cast<int>(pairs.size());
    std::copy(pairs.begin(), pairs.end(), list.pairs.begin());
    return list;
}

TEST(RankBySupport, SharedMinutiaeLendNoSupportAndTiesKeepWeightOrder)
{
    // Four minutiae 100 apart on a line, the same in both prints.
    const auto line = prepared_points({{0, 0}, {100, 0}, {200, 0}, {300, 0}});
    // (0,1) shares a minutia with (0,0) and with (1,1) and finds no support
    // elsewhere; the three consistent pairs support each other equally.
    const CandidateList candidates = list_of({{0, 0, 90}, {1, 1, 80}, {0, 1, 70}, {2, 2, 60}});
    TopPairs top;
    // (0,0), (1,1) and (2,2) each gain 21 from the other two at dd 0, 42 in all. (0,1) gets
    // nothing, because its only pair not sharing a minutia, (2,2), has distances 200 and 100.
    rank_by_support(line, line, candidates, top);
    ASSERT_EQ(top.count, 4);
    EXPECT_EQ(std::vector<MatchedPair>(top.pairs.begin(), top.pairs.begin() + 4),
              (std::vector<MatchedPair>{{0, 0}, {1, 1}, {2, 2}, {0, 1}}));
}

TEST(RankBySupport, HoldsOnlyRealRows)
{
    const auto line = prepared_points({{0, 0}, {100, 0}, {200, 0}});
    TopPairs top;
    // An empty candidate list must give an empty top list, not leftover rows.
    rank_by_support(line, line, list_of({}), top);
    EXPECT_EQ(top.count, 0);
    rank_by_support(line, line, list_of({{2, 2, 9}}), top);
    ASSERT_EQ(top.count, 1);
    EXPECT_EQ(top.pairs[0], (MatchedPair{2, 2}));

    std::vector<CandidatePair> many;
    // Tested and enrolled indices cycle through 0..2 with falling weights, which repeats pairs;
    // only the cap on the result is checked.
    for (int i = 0; i < 60; ++i) many.push_back({i % 3, i / 3 % 3, 100 - i});
    rank_by_support(line, line, list_of(many), top);
    EXPECT_EQ(top.count, kTopPairCount);
}

}  // namespace
}  // namespace ridgewise
