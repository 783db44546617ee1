#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "gallery/prepared_gallery.h"
#include "gallery/synthetic_templates.h"
#include "search/gallery_search.h"
#include "search/shards.h"
#include "search/synthetic_fill.h"

namespace ridgewise {
namespace {

constexpr unsigned kFingers = 300;

struct Indexed {
    PackedGallery packed;
    TripletIndex index;

    void build()
    {
        index.build(packed.size(),
                    [&](std::size_t i, std::vector<KeyMinutia>& out) { packed.key_minutiae(i, out); });
    }
    SearchAnswer search(const SearchProbe& probe, const SearchOptions& options) const
    {
        return search_shard(packed, index, probe, options);
    }
};

class GallerySearch : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        whole_ = new Indexed;
        for (unsigned f = 0; f < kFingers; ++f)
            ASSERT_TRUE(whole_->packed.add(synthetic_id(f), make_synthetic_template(f)));
        whole_->build();
    }
    static void TearDownTestSuite() { delete whole_; }

    static std::unique_ptr<SearchProbe> probe(unsigned finger, unsigned capture)
    {
        auto p = std::make_unique<SearchProbe>();
        p->neighbour = make_synthetic_template(finger, capture).store;
        return p;
    }
    static SearchAnswer search(const SearchProbe& p, const SearchOptions& options)
    {
        const SearchAnswer shard = whole_->search(p, options);
        return merge_answers({&shard, 1}, options);
    }

    static inline Indexed* whole_ = nullptr;
};

TEST_F(GallerySearch, ExhaustiveRanksAsScoringEveryTemplate)
{
    PreparedGallery reference;
    for (unsigned f = 0; f < kFingers; ++f) reference.add(synthetic_id(f), make_synthetic_template(f).store);
    for (const unsigned finger : {0u, 123u, 5000u}) {
        const auto p = probe(finger, 1);
        PreparedTemplate prepared;
        ASSERT_EQ(prepare_template(p->neighbour, prepared), 0);
        const auto ranked = rank_scores(reference.score_all(prepared));
        SearchOptions options;
        options.exhaustive = true;
        options.top = 25;
        const SearchAnswer answer = search(*p, options);
        EXPECT_EQ(answer.enrolled, kFingers);
        EXPECT_EQ(answer.compared, kFingers);
        ASSERT_EQ(answer.hits.size(), 25u);
        for (std::size_t k = 0; k < answer.hits.size(); ++k) {
            EXPECT_EQ(answer.hits[k].id, reference.id(ranked[k].index)) << finger << " rank " << k;
            EXPECT_EQ(answer.hits[k].score, ranked[k].score) << finger << " rank " << k;
        }
    }
}

TEST_F(GallerySearch, IndexedFindsWhatExhaustiveFindsComparingAFew)
{
    SearchOptions exhaustive;
    exhaustive.exhaustive = true;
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
            EXPECT_EQ(few.hits[0], (SearchHit{all.hits[0].id, all.hits[0].score, few.hits[0].votes}));
            std::map<std::string, double> scores;
            for (const SearchHit& hit : all.hits) scores[hit.id] = hit.score;
            for (const SearchHit& hit : few.hits) EXPECT_EQ(hit.score, scores.at(hit.id)) << hit.id;
        }
    }
}

TEST_F(GallerySearch, ShardsMergeToTheWholeGallerysAnswer)
{
    constexpr std::size_t kShards = 3;
    std::vector<Indexed> shards(kShards);
    for (unsigned f = 0; f < kFingers; ++f) {
        const std::string id = synthetic_id(f);
        ASSERT_TRUE(shards[shard_of(id, kShards)].packed.add(id, make_synthetic_template(f)));
    }
    for (Indexed& shard : shards) {
        EXPECT_GT(shard.packed.size(), kFingers / kShards / 2);
        shard.build();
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
            for (const Indexed& shard : shards) answers.push_back(shard.search(*p, options));
            const SearchAnswer merged = merge_answers(answers, options);
            const SearchAnswer whole = search(*p, options);
            EXPECT_EQ(merged.hits, whole.hits)
                << c.exhaustive << " " << c.limit << " " << c.top << " " << finger;
            EXPECT_EQ(merged.enrolled, kFingers);
            EXPECT_GE(merged.compared, whole.compared);
        }
    }
}

TEST(SearchLimits, SmallGalleriesAreComparedWhole)
{
    EXPECT_EQ(default_candidate_limit(0), 0u);
    EXPECT_EQ(default_candidate_limit(100), 100u);
    EXPECT_LT(default_candidate_limit(10000), 10000u);
    EXPECT_LT(default_candidate_limit(1000000), 1000000u / 50);
}

}  // namespace
}  // namespace ridgewise
