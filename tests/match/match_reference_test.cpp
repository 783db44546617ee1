// The fast matcher against the plain one, stage by stage, on many template pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "match/match_score.h"
#include "match_reference.h"
#include "synthetic_print.h"

namespace ridgewise {
namespace {

using testing::make_template;
using testing::PrintRecipe;
using testing::reference_match;
using testing::ReferenceRun;

// Tallies, across all rounds of one test, how often the inputs reached each hard case. A test can
// then assert that its random pairs scored at or above the threshold, overflowed the candidate
// list, filled the aligned list, or found no anchor at all.
struct Coverage {
    int scored = 0;
    int full_candidates = 0;
    int full_aligned = 0;
    int without_anchor = 0;
};

void expect_same_as_reference(const NeighbourTemplate& tested, const NeighbourTemplate& enrolled,
                              Coverage& coverage)
{
    // The plain run is computed once, up front. Each fast stage below is then checked against its
    // counterpart, so a mismatch is reported at the first stage that differs rather than only in
    // the final score.
    const ReferenceRun plain = reference_match(tested, enrolled);

    PreparedTemplate t, e;
    // ASSERT_ returns from this void helper on failure, so no later stage runs on a template that
    // failed preparation.
    ASSERT_EQ(prepare_template(tested, t), 0);
    ASSERT_EQ(prepare_template(enrolled, e), 0);
    CandidateList candidates;
    collect_candidate_pairs(t, e, candidates);
    // Only the first `count` slots of the fixed array form the result. They are compared with the
    // kept 800 in `plain.candidates`, not with `all_candidates`.
    ASSERT_EQ(
        std::vector<CandidatePair>(candidates.pairs.begin(), candidates.pairs.begin() + candidates.count),
        plain.candidates);
    TopPairs top;
    rank_by_support(t, e, candidates, top);
    ASSERT_EQ(std::vector<MatchedPair>(top.pairs.begin(), top.pairs.begin() + top.count), plain.top);
    AnchorCouple anchor{};
    // The anchor's presence must agree first. The aligned and group stages take the anchor as
    // input, so they are compared only when the reference found one.
    ASSERT_EQ(find_anchor_couple(t, e, top, anchor), plain.anchor.has_value());
    if (plain.anchor) {
        ASSERT_EQ(anchor, *plain.anchor);
        AlignedList aligned;
        collect_aligned_pairs(t, e, anchor, aligned);
        ASSERT_EQ(std::vector<MatchedPair>(aligned.pairs.begin(), aligned.pairs.begin() + aligned.count),
                  plain.aligned);
        ASSERT_EQ(count_groups(t, e, aligned), plain.score);
    }
    // The score is checked through both entry points, prepared templates and raw stores, and each
    // must equal the reference.
    ASSERT_EQ(match_templates(t, e), plain.score);
    ASSERT_EQ(match_templates(tested, enrolled), plain.score);

    // Each bool adds 0 or 1. `full_candidates` counts runs whose untrimmed list exceeded 800, so
    // the kept list was cut; `full_aligned` counts runs whose aligned list reached exactly 800.
    coverage.scored += plain.score >= kVerificationThreshold;
    coverage.full_candidates += plain.all_candidates.size() > 800;
    coverage.full_aligned += plain.aligned.size() == 800;
    coverage.without_anchor += !plain.anchor;
}

TEST(MatcherAgainstReference, SameCandidatesPairsAndScoresOnRandomPrints)
{
    // A fixed seed makes every round reproducible, and SCOPED_TRACE names the failing round.
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> angle(-0.35, 0.35);
    std::uniform_real_distribution<double> shift(-25.0, 25.0);
    std::uniform_int_distribution<int> count(8, 70);
    Coverage coverage;
    // Jitter cycles through 0–2, lost through 0–4 and extra through 0–3. The enrolled print has
    // the same recipe with another capture and a random pose. When round % 4 == 3 it uses a
    // different finger, so round 3 pairs finger 4 with finger 1003.
    for (unsigned round = 0; round < 120; ++round) {
        PrintRecipe tested;
        tested.finger = round + 1;
        tested.minutiae = count(random);
        tested.capture = 2 * round;
        tested.jitter = static_cast<int>(round % 3);
        tested.lost = static_cast<int>(round % 5);
        tested.extra = static_cast<int>(round % 4);
        PrintRecipe enrolled = tested;
        enrolled.capture = 2 * round + 1;
        enrolled.pose = {angle(random), shift(random), shift(random)};
        if (round % 4 == 3) enrolled.finger = round + 1000;  // another finger
        SCOPED_TRACE(round);
        expect_same_as_reference(make_template(tested), make_template(enrolled), coverage);
    }
    EXPECT_GT(coverage.scored, 20);
    EXPECT_GT(coverage.without_anchor, 0);
}

// Crowded prints with few directions and no ridges overflow both 800-slot lists.
TEST(MatcherAgainstReference, SameResultsWhenTheListsOverflow)
{
    // Minutiae run 200, 220, …, 300 on a 120-pixel square. Both recipes keep the default pose and
    // differ only in capture, so the jitter of 1 shakes each copy differently.
    Coverage coverage;
    for (unsigned round = 0; round < 6; ++round) {
        PrintRecipe tested;
        tested.finger = round + 1;
        tested.minutiae = 200 + 20 * static_cast<int>(round);
        tested.size = 120;
        tested.blank_image = true;
        tested.directions = 2;
        tested.bifurcations_only = round % 2 == 0;
        tested.capture = round;
        tested.jitter = 1;
        PrintRecipe enrolled = tested;
        enrolled.capture = round + 100;
        SCOPED_TRACE(round);
        expect_same_as_reference(make_template(tested), make_template(enrolled), coverage);
    }
    EXPECT_GT(coverage.full_candidates, 0);
    EXPECT_GT(coverage.full_aligned, 0);
}

}  // namespace
}  // namespace ridgewise

namespace ridgewise {
namespace {

// Templates written directly, spread over the largest image a template may
// come from, with ridge counts up to their bound: distances beyond 2^15.
NeighbourTemplate far_flung(std::mt19937& random, int count)
{
    // Each coordinate independently lands within 300 of 0 or of kMaxTemplateCoordinate. Odd
    // entries take ridge counts over the full range; even entries take counts of 0–3.
    std::uniform_int_distribution<int> corner(0, 1), near(0, 300), direction(0, 31), type(0, 1),
        index(0, count - 1), ridges(0, kMaxRidgeCount);
    NeighbourTemplate store;
    store.count = count;
    for (int i = 0; i < count; ++i) {
        TemplateEntry& entry = store.entries[static_cast<std::size_t>(i)];
        entry.x = corner(random) ? kMaxTemplateCoordinate - near(random) : near(random);
        entry.y = corner(random) ? kMaxTemplateCoordinate - near(random) : near(random);
        entry.direction = direction(random);
        entry.type = type(random);
        for (std::size_t s = 0; s < kNeighbourCount; ++s) {
            entry.neighbours[s] = index(random);
            entry.ridge_counts[s] = i % 2 ? ridges(random) : near(random) % 4;
        }
    }
    return store;
}

// Works on its own copy. Steps of -2 to 2 are clamped back into range, while neighbours,
// directions and types are left as they were.
NeighbourTemplate nudged(std::mt19937& random, NeighbourTemplate store)
{
    std::uniform_int_distribution<int> step(-2, 2);
    for (int i = 0; i < store.count; ++i) {
        TemplateEntry& entry = store.entries[static_cast<std::size_t>(i)];
        entry.x = std::clamp(entry.x + step(random), 0, kMaxTemplateCoordinate);
        entry.y = std::clamp(entry.y + step(random), 0, kMaxTemplateCoordinate);
        for (int& ridges : entry.ridge_counts) ridges = std::clamp(ridges + step(random), 0, kMaxRidgeCount);
    }
    return store;
}

TEST(MatcherAgainstReference, SameResultsOnTheLargestCoordinatesAndRidgeCounts)
{
    std::mt19937 random(77);
    Coverage coverage;
    for (int round = 0; round < 40; ++round) {
        const NeighbourTemplate tested = far_flung(random, 20 + round);
        // When round % 3 is zero (rounds 0, 3, 6, …) the enrolled template is unrelated; otherwise
        // it is a nudged copy of the tested one.
        const NeighbourTemplate enrolled = round % 3 ? nudged(random, tested) : far_flung(random, 30);
        ASSERT_TRUE(template_is_valid(tested));
        ASSERT_TRUE(template_is_valid(enrolled));
        SCOPED_TRACE(round);
        expect_same_as_reference(tested, enrolled, coverage);
    }
    EXPECT_GT(coverage.scored, 0);
}

}  // namespace
}  // namespace ridgewise
