/*
 * Tests gallery search over a synthetic gallery of 300 enrolled fingers, once for each matcher.
 * Indexed pairs a packed gallery with the triplet index built from its key minutiae; templates
 * must all be added before build runs, and search then reads both. The fixture builds one Indexed
 * per matcher on first use and keeps it for the rest of the process. It searches it as a single
 * shard whose answer goes through merge_answers, so whole-gallery answers take the same final form
 * as merged shard answers. The tests compare exhaustive ranking with direct scoring, indexed
 * search with exhaustive search, and three merged shards with the whole gallery.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "elastic/elastic_matcher.h"
#include "gallery/synthetic_templates.h"
#include "match/match_score.h"
#include "search/gallery_search.h"
#include "search/shards.h"
#include "search/synthetic_fill.h"

namespace ridgewise {
namespace {

// Fingers 0..299 are enrolled; probes of higher fingers, such as 4000 or 5000, have no mate in the
// gallery.
constexpr unsigned kFingers = 300;

// The index is made only from what packed holds when build runs, so templates added later are not
// indexed until build is called again.
struct Indexed {
    explicit Indexed(MatcherKind matcher) : packed(matcher) {}

    void build()
    {
        // Template i of packed supplies its key minutiae under position i, so index entries name
        // positions 0..size-1 of this packed gallery.
        index.build(packed.size(),
                    [&](std::size_t i, std::vector<KeyMinutia>& out) { packed.key_minutiae(i, out); });
    }
    SearchAnswer search(const SearchProbe& probe, const SearchOptions& options) const
    {
        return search_shard(packed, index, probe, options);
    }

    PackedGallery packed;
    TripletIndex index;
};

// The probe carries both the neighbour and the elastic part of one capture, so either matcher can
// search with it.
std::unique_ptr<SearchProbe> probe(unsigned finger, unsigned capture)
{
    const StoredTemplate stored = make_synthetic_stored(finger, capture);
    auto p = std::make_unique<SearchProbe>();
    p->neighbour = stored.store;
    p->elastic = stored.elastic;
    return p;
}

// Both matchers, each over the same synthetic gallery.
class GallerySearch : public ::testing::TestWithParam<MatcherKind> {
  protected:
    static const Indexed& whole()
    {
        // Being static, the map outlives each test: the 300-template gallery for a matcher is
        // built by the first test that asks for it and reused by the others.
        static std::map<MatcherKind, std::unique_ptr<Indexed>> galleries;
        auto& g = galleries[GetParam()];
        if (!g) {
            g = std::make_unique<Indexed>(GetParam());
            for (unsigned f = 0; f < kFingers; ++f) g->packed.add(synthetic_id(f), make_synthetic_stored(f));
            g->build();
        }
        return *g;
    }
    static SearchAnswer search(const SearchProbe& p, const SearchOptions& options)
    {
        const SearchAnswer shard = whole().search(p, options);
        // Even one shard goes through merge_answers, so this answer has the same final form as the
        // merge of three shards in ShardsMergeToTheWholeGallerysAnswer.
        return merge_answers({&shard, 1}, options);
    }
};

TEST_P(GallerySearch, ExhaustiveRanksAsScoringEveryTemplate)
{
    // Finger 5000 has no mate, so for it only the scores and their order are checked, not which id
    // comes first.
    for (const unsigned finger : {0u, 123u, 5000u}) {
        const auto p = probe(finger, 1);
        auto prepared = std::make_unique<PreparedTemplate>();
        ASSERT_EQ(prepare_template(p->neighbour, *prepared), 0);
        const PreparedElastic prepared_elastic = prepare_elastic(*p->elastic);
        std::vector<double> reference;
        // The reference is each enrolled template scored directly by the chosen matcher, indexed
        // by finger number.
        for (unsigned f = 0; f < kFingers; ++f) {
            const StoredTemplate enrolled = make_synthetic_stored(f);
            reference.push_back(GetParam() == MatcherKind::neighbour
                                    ? match_templates(p->neighbour, enrolled.store)
                                    : elastic_score(prepared_elastic, prepare_elastic(*enrolled.elastic)));
        }
        SearchOptions options;
        options.exhaustive = true;
        options.top = 25;
        const SearchAnswer answer = search(*p, options);
        EXPECT_EQ(answer.enrolled, kFingers);
        EXPECT_EQ(answer.compared, kFingers);
        ASSERT_EQ(answer.hits.size(), 25u);
        for (std::size_t k = 0; k < answer.hits.size(); ++k) {
            // Ids have the form "synthetic-" plus ten digits, so the number starts at offset 10;
            // for example, "synthetic-0000000123" gives finger 123.
            const std::size_t f = static_cast<std::size_t>(std::stoul(answer.hits[k].id.substr(10)));
            EXPECT_EQ(answer.hits[k].score, reference[f]) << answer.hits[k].id;
            if (k == 0) continue;
            // Best first; equal scores in id order.
            const SearchHit& before = answer.hits[k - 1];
            EXPECT_TRUE(before.score > answer.hits[k].score ||
                        (before.score == answer.hits[k].score && before.id < answer.hits[k].id))
                << k;
        }
        // This counts every template whose direct score beats the 25th hit; a correct top 25
        // leaves no more than 25 such templates.
        std::size_t better = 0;
        for (const double s : reference) better += s > answer.hits.back().score;
        EXPECT_LE(better, 25u);
        if (finger < kFingers) {
            EXPECT_EQ(answer.hits[0].id, synthetic_id(finger));
        }
    }
}

TEST_P(GallerySearch, IndexedFindsWhatExhaustiveFindsComparingAFew)
{
    SearchOptions exhaustive;
    exhaustive.exhaustive = true;
    // With top 0, every compared template is kept in the answer: the indexed search below expects
    // 20 hits from 20 comparisons.
    exhaustive.top = 0;
    SearchOptions indexed;
    indexed.candidate_limit = 20;
    indexed.top = 0;
    for (const unsigned finger : {3u, 64u, 150u, 299u}) {
        for (const unsigned capture : {1u, 2u}) {
            const auto p = probe(finger, capture);
            const SearchAnswer all = search(*p, exhaustive);
            const SearchAnswer few = search(*p, indexed);
            EXPECT_EQ(few.compared, 20u);
            ASSERT_EQ(few.hits.size(), 20u);
            EXPECT_EQ(few.hits[0].id, synthetic_id(finger));
            // The votes are copied from the indexed hit, because only the indexed search counts
            // them; the id and score must match the exhaustive best.
            EXPECT_EQ(few.hits[0], (SearchHit{all.hits[0].id, all.hits[0].score, few.hits[0].votes}));
            std::map<std::string, double> scores;
            for (const SearchHit& hit : all.hits) scores[hit.id] = hit.score;
            // Each indexed score equals the exhaustive score for the same id. The index only picks
            // the candidates; it never changes how they are scored.
            for (const SearchHit& hit : few.hits) EXPECT_EQ(hit.score, scores.at(hit.id)) << hit.id;
        }
    }
}

TEST_P(GallerySearch, ShardsMergeToTheWholeGallerysAnswer)
{
    constexpr std::size_t kShards = 3;
    // Three empty copies of Indexed; shard_of then sends each id to exactly one of them.
    std::vector<Indexed> shards(kShards, Indexed(GetParam()));
    for (unsigned f = 0; f < kFingers; ++f) {
        const std::string id = synthetic_id(f);
        ASSERT_TRUE(shards[shard_of(id, kShards)].packed.add(id, make_synthetic_stored(f)));
    }
    // The key counts of the three shards are summed and handed to each shard's search, so every
    // shard searches with the counts of the whole gallery instead of only its own.
    KeyCounts whole;
    for (Indexed& shard : shards) {
        // Each shard must get more than 50 of the 300 ids, so that no shard is nearly empty.
        EXPECT_GT(shard.packed.size(), kFingers / kShards / 2);
        shard.build();
        whole.add(shard.index.key_counts());
    }
    struct Case {
        bool exhaustive;
        std::size_t limit;
        std::size_t top;
    };
    for (const Case c :
         {Case{true, 0, 10}, Case{true, 0, 0}, Case{false, 30, 5}, Case{false, 30, 0}, Case{false, 1, 1}}) {
        SearchOptions options;
        options.exhaustive = c.exhaustive;
        options.candidate_limit = c.limit;
        options.top = c.top;
        for (const unsigned finger : {7u, 211u, 4000u}) {
            const auto p = probe(finger, 2);
            std::vector<SearchAnswer> answers;
            SearchOptions shard_options = options;
            shard_options.key_counts = &whole;
            for (const Indexed& shard : shards) answers.push_back(shard.search(*p, shard_options));
            const SearchAnswer merged = merge_answers(answers, options);
            const SearchAnswer whole_answer = search(*p, options);
            EXPECT_EQ(merged.hits, whole_answer.hits)
                << c.exhaustive << " " << c.limit << " " << c.top << " " << finger;
            EXPECT_EQ(merged.enrolled, kFingers);
            // Each shard compares up to the limit on its own; with a limit of 30 and 3 shards that
            // is up to 90 comparisons against 30 for the whole gallery, so the merged count may be
            // larger.
            EXPECT_GE(merged.compared, whole_answer.compared);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Matchers, GallerySearch,
                         ::testing::Values(MatcherKind::neighbour, MatcherKind::elastic),
                         [](const auto& info) { return std::string(matcher_name(info.param)); });

// "old" is enrolled without an elastic part, and lacking_elastic counts it. Comparing against it
// scores 0, while a probe without its own elastic part makes compare_candidates throw.
TEST(GallerySearchProbe, TheElasticMatcherRefusesAProbeWithoutItsTemplate)
{
    PackedGallery packed(MatcherKind::elastic);
    packed.add("a", make_synthetic_stored(1));
    StoredTemplate old = make_synthetic_template(2);
    packed.add("old", old);
    EXPECT_EQ(packed.lacking_elastic(), 1u);
    auto p = probe(2, 1);
    const std::vector<std::size_t> both{0, 1};
    // A template enrolled without an elastic part matches nothing.
    EXPECT_EQ(compare_candidates(packed, *p, both)[1], 0.0);
    p->elastic.reset();
    EXPECT_THROW(compare_candidates(packed, *p, both), std::invalid_argument);
}

// A gallery of 100 is compared whole. Larger galleries are capped; at a million templates the cap
// is below 20000.
TEST(SearchLimits, SmallGalleriesAreComparedWhole)
{
    EXPECT_EQ(default_candidate_limit(0), 0u);
    EXPECT_EQ(default_candidate_limit(100), 100u);
    EXPECT_LT(default_candidate_limit(10000), 10000u);
    EXPECT_LT(default_candidate_limit(1000000), 1000000u / 50);
}

}  // namespace
}  // namespace ridgewise
