#include "elastic/elastic_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "elastic/calibration.h"
#include "elastic_prints.h"

namespace ridgewise {
namespace {

using testing::ElasticRecipe;
using testing::make_elastic_print;

std::unique_ptr<PreparedElastic> prepared(const ElasticTemplate& t)
{
    auto p = std::make_unique<PreparedElastic>();
    prepare_elastic(t, *p);
    return p;
}

struct MotionCase {
    double angle;
    double dx;
    double dy;
};

class ElasticMotion : public ::testing::TestWithParam<MotionCase> {};

// The same finger under any rotation and shift pairs every minutia with itself
// and scores as a near-certain match.
TEST_P(ElasticMotion, SameFingerPairsEveryMinutiaWithItself)
{
    const MotionCase m = GetParam();
    const ElasticTemplate a = make_elastic_print({.finger = 7, .capture = 1, .jitter = 1.5});
    const ElasticTemplate b = make_elastic_print(
        {.finger = 7, .angle = m.angle, .dx = m.dx, .dy = m.dy, .capture = 2, .jitter = 1.5});
    const ElasticResult r = elastic_match(a, b);
    EXPECT_GE(r.score, 40.0);
    // Two close minutiae of similar direction may trade places under jitter.
    const auto right = std::count_if(r.pairs.begin(), r.pairs.end(),
                                     [](const ElasticPair& p) { return p.probe == p.candidate; });
    EXPECT_GE(right, static_cast<long>(a.minutiae.size() * 9 / 10));
    EXPECT_GE(r.pairs.size(), a.minutiae.size() * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Motions, ElasticMotion,
                         ::testing::Values(MotionCase{0, 0, 0}, MotionCase{0.5, 30, -20},
                                           MotionCase{-1.2, -40, 10}, MotionCase{std::numbers::pi, 5, 5},
                                           MotionCase{2.5, 0, 60}));

TEST(ElasticMatcher, DifferentFingersScoreLow)
{
    int high = 0;
    for (unsigned f = 1; f <= 20; ++f) {
        const auto a = prepared(make_elastic_print({.finger = f}));
        const auto b = prepared(make_elastic_print({.finger = f + 100}));
        if (elastic_score(*a, *b) >= 30.0) ++high;
    }
    EXPECT_EQ(high, 0);
}

TEST(ElasticMatcher, LostAndSpuriousMinutiaeStillMatch)
{
    const auto a = prepared(make_elastic_print({.finger = 3, .capture = 1, .jitter = 2}));
    const auto b = prepared(make_elastic_print(
        {.finger = 3, .angle = 0.3, .dx = 15, .capture = 2, .jitter = 2, .lost = 12, .extra = 12}));
    EXPECT_GE(elastic_score(*a, *b), 30.0);
}

TEST(ElasticMatcher, ScoreIsSymmetricAndPairsMirror)
{
    for (unsigned f = 1; f <= 6; ++f) {
        const ElasticTemplate a = make_elastic_print({.finger = f, .capture = 1, .jitter = 3, .lost = 5});
        const ElasticTemplate b =
            make_elastic_print({.finger = f % 3 + 1, .angle = 0.2, .capture = 2, .jitter = 3, .extra = 6});
        const ElasticResult ab = elastic_match(a, b);
        const ElasticResult ba = elastic_match(b, a);
        EXPECT_EQ(ab.score, ba.score);
        ASSERT_EQ(ab.pairs.size(), ba.pairs.size());
        for (const ElasticPair& p : ab.pairs) {
            EXPECT_NE(std::find(ba.pairs.begin(), ba.pairs.end(), ElasticPair{p.candidate, p.probe}),
                      ba.pairs.end());
        }
    }
}

// Ridge counts for every minutia's nearest neighbours: one ridge per 9 pixels
// of the link, plus `shift`.
void count_ridges(ElasticTemplate& t, int shift)
{
    const std::size_t n = t.minutiae.size();
    t.ridge_counts.assign(n * kRidgeCountLinks, {});
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::pair<float, std::size_t>> by_distance;
        for (std::size_t j = 0; j < n; ++j) {
            if (j != i)
                by_distance.push_back(
                    {std::hypot(t.minutiae[j].x - t.minutiae[i].x, t.minutiae[j].y - t.minutiae[i].y), j});
        }
        std::sort(by_distance.begin(), by_distance.end());
        for (std::size_t k = 0; k < kRidgeCountLinks; ++k) {
            const auto [length, j] = by_distance[k];
            t.ridge_counts[i * kRidgeCountLinks + k] = {static_cast<std::uint16_t>(j),
                                                        static_cast<std::uint8_t>(length / 9 + shift)};
        }
    }
}

// Links whose ridge counts disagree are not followed, so the same geometry
// with counts three ridges off pairs little; a side without counts compares
// exactly as before counts existed.
TEST(ElasticMatcher, LinksMustCrossAsManyRidges)
{
    ElasticTemplate a = make_elastic_print({.finger = 5, .capture = 1, .jitter = 1});
    ElasticTemplate b = make_elastic_print({.finger = 5, .angle = 0.4, .dx = 10, .capture = 2, .jitter = 1});
    const ElasticResult bare = elastic_match(a, b);
    count_ridges(a, 0);
    const ElasticResult without = elastic_match(a, b);
    EXPECT_EQ(without.score, bare.score);
    EXPECT_EQ(without.pairs, bare.pairs);
    count_ridges(b, 0);
    const ElasticResult agreeing = elastic_match(a, b);
    EXPECT_GE(agreeing.score, 40.0);
    EXPECT_GE(agreeing.pairs.size(), a.minutiae.size() * 9 / 10);
    count_ridges(b, 3);
    const ElasticResult crossing = elastic_match(a, b);
    EXPECT_LT(crossing.score, 20.0);
    EXPECT_LT(crossing.pairs.size(), agreeing.pairs.size() / 4);
}

TEST(ElasticMatcher, EmptyAndTinyTemplatesScoreZero)
{
    const ElasticTemplate empty = testing::elastic_template(400, 400);
    const ElasticTemplate one =
        testing::elastic_template(400, 400, {{10, 10, 1.0f, MinutiaKind::ending, 50}});
    const ElasticTemplate full = make_elastic_print({.finger = 1});
    EXPECT_EQ(elastic_match(empty, full).score, 0.0);
    EXPECT_EQ(elastic_match(one, full).score, 0.0);
    EXPECT_EQ(elastic_match(empty, empty).score, 0.0);
    EXPECT_TRUE(elastic_match(one, one).pairs.empty());
}

struct TurnCase {
    int turn;    // of both minutiae from the link between them, in 1/65536 of a turn
    int change;  // of the other template's minutiae
    bool roots;
};

class ElasticRootTurns : public ::testing::TestWithParam<TurnCase> {};

// Links whose shapes differ by less than the root tolerance seed a root
// however their turns fall on the sectors the root table files them by: just
// either side of a sector's edge, or of the circle's wrap. Links further apart
// seed none.
TEST_P(ElasticRootTurns, LinksSeedRootsAcrossSectorEdges)
{
    const TurnCase c = GetParam();
    const auto two_in_a_row = [](int turn) {
        const float direction = static_cast<float>((turn & 0xFFFF) * (2.0 * std::numbers::pi / 65536.0));
        return testing::elastic_template(
            300, 300,
            {{100, 150, direction, MinutiaKind::ending, 60}, {120, 150, direction, MinutiaKind::ending, 60}});
    };
    const ElasticResult r = elastic_match(two_in_a_row(c.turn), two_in_a_row(c.turn + c.change));
    EXPECT_EQ(r.pairs.size(), c.roots ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Turns, ElasticRootTurns,
                         ::testing::Values(TurnCase{8192 - 100, 200, true}, TurnCase{8192 + 100, -200, true},
                                           TurnCase{65536 - 100, 200, true}, TurnCase{100, -200, true},
                                           TurnCase{3 * 8192 - 1200, 2500, true},
                                           TurnCase{5 * 8192 + 1200, -2500, true},
                                           TurnCase{8192 - 100, 3500, false}));

// More minutiae than a prepared template holds: the best by quality are kept,
// and pairs still name indexes of the full templates.
TEST(ElasticMatcher, CrowdedTemplatesKeepTheirBestMinutiae)
{
    ElasticTemplate a = make_elastic_print({.finger = 9, .minutiae = 100, .extra = 100});
    for (std::size_t i = 100; i < a.minutiae.size(); ++i) a.minutiae[i].quality = 10;
    ElasticTemplate b = make_elastic_print({.finger = 9, .minutiae = 100, .angle = 0.4, .capture = 5});
    const ElasticResult r = elastic_match(a, b);
    EXPECT_GE(r.score, 40.0);
    EXPECT_GE(r.pairs.size(), 80u);
    for (const ElasticPair& p : r.pairs) {
        EXPECT_LT(p.probe, 100);
        EXPECT_EQ(p.probe, p.candidate);
    }
}

// A flow map of one orientation over the columns left of `right_edge`.
void give_flow(ElasticTemplate& t, int right_edge)
{
    t.flow_width = (t.width + kFlowCell - 1) / kFlowCell;
    t.flow_height = (t.height + kFlowCell - 1) / kFlowCell;
    t.flow.assign(static_cast<std::size_t>(t.flow_width * t.flow_height), kNoFlow);
    for (int j = 0; j < t.flow_height; ++j)
        for (int i = 0; i < t.flow_width && i * kFlowCell < right_edge; ++i)
            t.flow[static_cast<std::size_t>(j * t.flow_width + i)] = 4;
}

// Half a finger on the sensor is judged by the minutiae it shows there; a
// print whose whole area is in view but holds only those minutiae is weaker
// evidence of the same finger.
TEST(ElasticMatcher, PartialPrintIsJudgedByTheAreaItShows)
{
    ElasticTemplate full = make_elastic_print({.finger = 5, .capture = 1, .jitter = 1.5});
    give_flow(full, full.width);
    ElasticTemplate half = make_elastic_print({.finger = 5, .dx = 4, .capture = 2, .jitter = 1.5});
    std::erase_if(half.minutiae, [](const ElasticMinutia& m) { return m.x >= 200; });
    ElasticTemplate bare = half;
    give_flow(half, 200);
    give_flow(bare, bare.width);
    const auto a = prepared(full), b = prepared(half), c = prepared(bare);
    EXPECT_GT(elastic_raw_similarity(*a, *b), elastic_raw_similarity(*a, *c));
    EXPECT_GE(elastic_score(*a, *b), 40.0);
}

TEST(ElasticCalibration, ScoreAndRateAreInverseAndMonotonic)
{
    EXPECT_DOUBLE_EQ(elastic_score_for_fmr(1e-4), 40.0);
    EXPECT_DOUBLE_EQ(elastic_fmr_of_score(30.0), 1e-3);
    EXPECT_EQ(elastic_score_for_fmr(0.0), kElasticMaxScore);
    EXPECT_EQ(elastic_score_for_fmr(2.0), 0.0);
    EXPECT_EQ(elastic_fmr_of_score(-5.0), 1.0);
    for (const ElasticEvidence evidence :
         {ElasticEvidence::minutiae_and_flow, ElasticEvidence::minutiae_only}) {
        SCOPED_TRACE(static_cast<int>(evidence));
        EXPECT_EQ(elastic_score_of_similarity(0.0, evidence), 0.0);
        double last = 0.0;
        for (double s = 0.0; s < 1000.0; s = s * 1.05 + 0.01) {
            const double score = elastic_score_of_similarity(s, evidence);
            EXPECT_GE(score, last) << "at similarity " << s;
            EXPECT_LE(score, kElasticMaxScore);
            last = score;
        }
        EXPECT_EQ(last, kElasticMaxScore);
    }
}

// Without flow on either side the same raw evidence means a far lower
// false-match rate, and the score says so whichever side lacks it.
TEST(ElasticCalibration, ComparisonsWithoutFlowUseTheirOwnTable)
{
    ElasticTemplate with_flow = make_elastic_print({.finger = 4, .capture = 1, .jitter = 3, .lost = 8});
    give_flow(with_flow, with_flow.width);
    ElasticTemplate other =
        make_elastic_print({.finger = 4, .angle = 0.3, .capture = 2, .jitter = 3, .extra = 8});
    ElasticTemplate other_with_flow = other;
    give_flow(other_with_flow, other_with_flow.width);
    const auto a = prepared(with_flow), b = prepared(other), c = prepared(other_with_flow);
    const double bare = elastic_raw_similarity(*a, *b);
    ASSERT_GT(bare, 0.0);
    EXPECT_EQ(elastic_score(*a, *b), elastic_score_of_similarity(bare, ElasticEvidence::minutiae_only));
    EXPECT_EQ(elastic_score(*b, *a), elastic_score(*a, *b));
    EXPECT_EQ(elastic_match(*b, *a).score, elastic_score(*a, *b));
    EXPECT_EQ(elastic_score(*a, *c), elastic_score_of_similarity(elastic_raw_similarity(*a, *c),
                                                                 ElasticEvidence::minutiae_and_flow));
    EXPECT_GT(elastic_score_of_similarity(0.2, ElasticEvidence::minutiae_only),
              elastic_score_of_similarity(0.2));
}

}  // namespace
}  // namespace ridgewise
