/*
 * Checks that PreparedGallery gives each enrolled template the same score as match_templates,
 * whatever thread count score_all is given, and that rank_scores sorts best first. Probes are
 * prepared once with prepare_template and then scored against the whole gallery. add refuses an
 * invalid template and leaves the earlier ones in place.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gallery/prepared_gallery.h"
#include "gallery/synthetic_templates.h"
#include "match/match_score.h"

namespace ridgewise {
namespace {

TEST(PreparedGallery, ScoresEveryTemplateAsThePlainMatcherOnAnyNumberOfThreads)
{
    constexpr unsigned kFingers = 150;
    std::vector<StoredTemplate> enrolled;
    PreparedGallery gallery;
    for (unsigned f = 0; f < kFingers; ++f) {
        enrolled.push_back(make_synthetic_template(f));
        ASSERT_TRUE(gallery.add("finger " + std::to_string(f), enrolled.back().store));
    }
    // Probes the first, a middle and the last finger, each with variant 1 of its enrolled
    // template.
    for (const unsigned finger : {0u, 77u, kFingers - 1}) {
        const StoredTemplate probe = make_synthetic_template(finger, 1);
        std::vector<int> reference;
        for (const StoredTemplate& e : enrolled) reference.push_back(match_templates(probe.store, e.store));
        PreparedTemplate prepared;
        ASSERT_EQ(prepare_template(probe.store, prepared), 0);
        for (const unsigned threads : {1u, 2u, 3u, 0u}) {
            EXPECT_EQ(gallery.score_all(prepared, threads), reference) << threads << " threads";
        }
        const auto ranked = rank_scores(reference);
        EXPECT_EQ(gallery.id(ranked[0].index), "finger " + std::to_string(finger));
        EXPECT_GE(ranked[0].score, kVerificationThreshold);
    }
}

TEST(PreparedGallery, RanksBestFirstAndKeepsTheGalleryOrderOnTies)
{
    const std::vector<int> scores{3, 9, 0, 9, 3, 12};
    // Ties keep gallery order: 12 at index 5 leads, the 9s follow as indices 1 then 3, and the 3s
    // as 0 then 4.
    const std::vector<RankedScore> expected{{5, 12}, {1, 9}, {3, 9}, {0, 3}, {4, 3}, {2, 0}};
    EXPECT_EQ(rank_scores(scores), expected);
}

TEST(PreparedGallery, RefusesAnInvalidTemplateAndKeepsTheOthers)
{
    PreparedGallery gallery;
    ASSERT_TRUE(gallery.add("good", make_synthetic_template(1).store));
    StoredTemplate bad = make_synthetic_template(2);
    bad.store.entries[0].direction = 32;
    EXPECT_FALSE(gallery.add("bad", bad.store));
    EXPECT_EQ(gallery.size(), 1u);
    PreparedTemplate probe;
    ASSERT_EQ(prepare_template(make_synthetic_template(1, 3).store, probe), 0);
    EXPECT_EQ(gallery.score_all(probe).size(), 1u);
    // A gallery with nothing added scores to an empty vector.
    EXPECT_EQ(PreparedGallery().score_all(probe), std::vector<int>{});
}

}  // namespace
}  // namespace ridgewise
