/*
 * Compares match_with_pairs with match_templates on synthetic prints and hand-made templates. The
 * score must be the matcher's, with one group pair per counted group and either two anchors or
 * none, all indices lying within the templates. A print against itself pairs each minutia with
 * itself, with the anchors first. Without an anchor no pairs come back, and a neighbour index past
 * the last entry makes the result kInvalidTemplate.
 */
#include "match/match_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "hand_made.h"
#include "match/match_score.h"
#include "synthetic_print.h"

namespace ridgewise {
namespace {

using testing::make_template;
using testing::PrintRecipe;
using testing::template_of;

// Capture 0 is the unmoved reference of a finger. Later captures get a pose scaled by the capture
// number, plus jitter and lost and extra minutiae. The minutia count is 40, 45 or 50, depending on
// finger % 3.
PrintRecipe capture_of(unsigned finger, unsigned capture)
{
    PrintRecipe r;
    r.finger = finger;
    r.minutiae = 40 + static_cast<int>(finger % 3) * 5;
    r.capture = capture;
    if (capture != 0) {
        r.pose = {0.05 * capture, 6.0 * capture, -4.0 * capture};
        r.jitter = 1;
        r.lost = 3;
        r.extra = 2;
    }
    return r;
}

// Counts the returned pairs that carry the given role.
std::ptrdiff_t count_role(const NeighbourMatch& match, PairRole role)
{
    return std::count_if(match.pairs.begin(), match.pairs.end(),
                         [role](const ScoredPair& p) { return p.role == role; });
}

// Genuine and impostor comparisons alike: the score is the matcher's, and the
// pairs are two anchors and one seed per group.
TEST(MatchWithPairs, ScoreIsTheMatchersAndEachGroupHasOnePair)
{
    int verified = 0;
    for (unsigned finger = 1; finger <= 8; ++finger) {
        // other runs over 1, 4 and 7, so 9 of the 72 comparisons pair a finger with itself and the
        // rest are impostors.
        for (unsigned other = 1; other <= 8; other += 3) {
            for (unsigned capture = 0; capture <= 2; ++capture) {
                SCOPED_TRACE(::testing::Message() << finger << " " << other << " " << capture);
                const auto tested = make_template(capture_of(finger, capture));
                const auto enrolled = make_template(capture_of(other, 0));
                const NeighbourMatch match = match_with_pairs(tested, enrolled);
                // The plain matcher's score is the reference that match_with_pairs must reproduce.
                ASSERT_EQ(match.score, match_templates(tested, enrolled));
                EXPECT_EQ(count_role(match, PairRole::group), match.score);
                const auto anchors = count_role(match, PairRole::anchor);
                // Anchors come as a couple or not at all.
                EXPECT_TRUE(anchors == 0 || anchors == 2);
                if (anchors == 0) {
                    EXPECT_TRUE(match.pairs.empty());
                }
                for (const ScoredPair& p : match.pairs) {
                    EXPECT_TRUE(p.tested >= 0 && p.tested < tested.count);
                    EXPECT_TRUE(p.enrolled >= 0 && p.enrolled < enrolled.count);
                }
                if (match.score >= kVerificationThreshold) ++verified;
            }
        }
    }
    // At least one comparison reaches the threshold, so the genuine case is exercised and not only
    // rejections.
    EXPECT_GT(verified, 0);
}

// A print against itself: every pair joins a minutia with itself.
TEST(MatchWithPairs, APrintPairsEachMinutiaWithItself)
{
    const auto print = make_template(capture_of(4, 0));
    const NeighbourMatch match = match_with_pairs(print, print);
    ASSERT_GE(match.score, kVerificationThreshold);
    for (const ScoredPair& p : match.pairs) EXPECT_EQ(p.tested, p.enrolled);
    // The first two returned pairs are the anchors.
    EXPECT_EQ(match.pairs[0].role, PairRole::anchor);
    EXPECT_EQ(match.pairs[1].role, PairRole::anchor);
}

TEST(MatchWithPairs, NoAnchorNoPairsAndBrokenTemplatesAreRefused)
{
    // Two-minutia templates whose second minutiae differ in place and direction are expected to
    // give no anchor.
    const auto tested = template_of({{10, 10, 0, 1}, {200, 10, 8, 1}});
    const auto enrolled = template_of({{10, 10, 0, 1}, {10, 60, 20, 1}});
    const NeighbourMatch none = match_with_pairs(tested, enrolled);
    EXPECT_EQ(none.score, 0);
    EXPECT_TRUE(none.pairs.empty());

    const auto good = make_template(capture_of(3, 0));
    NeighbourTemplate broken = good;
    // An index equal to count points one past the last entry.
    broken.entries[4].neighbours[2] = good.count;  // past the last entry
    const NeighbourMatch refused = match_with_pairs(broken, good);
    EXPECT_EQ(refused.score, kInvalidTemplate);
    EXPECT_TRUE(refused.pairs.empty());
}

}  // namespace
}  // namespace ridgewise
