/*
 * Tests a LiveGallery, the loading of a PackedGallery and the splitting into shards, all on SQLite
 * gallery files in a scratch directory for each process. A LiveGallery must see enrolments and
 * removals made in a forked child process at its next search. load_packed_gallery must give the
 * same gallery, and the same first error, whatever the thread count and batch size. Elastic ridge
 * counts must survive packing and append. split_gallery must place each template by shard_of,
 * whose hash values are pinned, and leave nothing behind when a target file already exists.
 * fill_synthetic must add nothing when any of its ids is taken.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gallery/gallery_db.h"
#include "gallery/synthetic_templates.h"
#include "search/another_process.h"
#include "search/live_gallery.h"
#include "search/packed_gallery.h"
#include "search/shards.h"
#include "search/synthetic_fill.h"

namespace ridgewise {
namespace {

// The process id in the directory name keeps test processes that run at the same time from sharing
// files.
std::filesystem::path scratch_dir()
{
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("search-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Any leftover file is removed first, so Gallery::OpenMode::create starts from nothing.
std::string fresh(const std::string& name)
{
    const auto path = scratch_dir() / name;
    std::filesystem::remove(path);
    return path.string();
}

std::unique_ptr<SearchProbe> probe_of(unsigned finger)
{
    const StoredTemplate stored = make_synthetic_stored(finger, 1);
    auto probe = std::make_unique<SearchProbe>();
    probe->neighbour = stored.store;
    probe->elastic = stored.elastic;
    return probe;
}

// The 40-template gallery is closed before LiveGallery opens it. The loop runs the neighbour
// matcher exhaustively and the elastic matcher indexed, with a limit of 10.
TEST(LiveGallery, TheNextSearchSeesWhatAnotherProcessChanged)
{
    const std::string path = fresh("live.db");
    {
        Gallery gallery(path, Gallery::OpenMode::create);
        fill_synthetic(gallery, 0, 40);
    }
    const auto newcomer = probe_of(500);
    for (const bool exhaustive : {true, false}) {
        LiveGallery live(path, exhaustive ? MatcherKind::neighbour : MatcherKind::elastic);
        // Right after opening, refresh reports false, since the file has not changed since it was
        // read.
        EXPECT_FALSE(live.refresh());
        SearchOptions options;
        options.exhaustive = exhaustive;
        options.candidate_limit = 10;
        EXPECT_NE(live.search(*newcomer, options).hits.front().id, "newcomer");

        // The enrolment happens in a forked child, so the live gallery can learn of it only
        // through the file. The search that follows, with no explicit refresh, must already see 41
        // templates.
        in_another_process([&] {
            Gallery(path, Gallery::OpenMode::existing).enroll("newcomer", make_synthetic_stored(500), false);
        });
        const SearchAnswer after_enroll = live.search(*newcomer, options);
        EXPECT_EQ(after_enroll.enrolled, 41u);
        EXPECT_EQ(after_enroll.hits.front().id, "newcomer");

        in_another_process([&] { Gallery(path, Gallery::OpenMode::existing).remove("newcomer"); });
        const SearchAnswer after_removal = live.search(*newcomer, options);
        EXPECT_EQ(after_removal.enrolled, 40u);
        EXPECT_NE(after_removal.hits.front().id, "newcomer");
        // The search above has already picked up the removal, so refresh finds nothing new.
        EXPECT_FALSE(live.refresh());
    }
}

// Runs `sql` on the file directly, past the gallery's own checks.
void run_sql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(PackedGalleryLoad, AnyThreadsAndBatchesGiveTheSameGalleryAndTheSameFirstError)
{
    // Nine synthetic templates plus "old", which has no elastic part, make 10 rows. The packed
    // gallery is in id order, and "old" sorts before "synthetic-…", so finger f sits at position f
    // + 1.
    const std::string path = fresh("batches.db");
    {
        Gallery gallery(path, Gallery::OpenMode::create);
        fill_synthetic(gallery, 0, 9);
        gallery.enroll("old", make_synthetic_template(20), false);  // no elastic part
    }
    const struct {
        unsigned threads;
        std::size_t batch_rows;
    } loads[] = {{1, 4096}, {3, 2}, {2, 1}, {2, 3}};
    for (const MatcherKind matcher : {MatcherKind::neighbour, MatcherKind::elastic}) {
        for (const auto& load : loads) {
            Gallery gallery(path, Gallery::OpenMode::existing);
            const PackedGallery packed = load_packed_gallery(gallery, matcher, load.threads, load.batch_rows);
            ASSERT_EQ(packed.size(), 10u);
            // Only the elastic matcher counts "old" as lacking its part.
            EXPECT_EQ(packed.lacking_elastic(), matcher == MatcherKind::elastic ? 1u : 0u);
            for (unsigned f = 0; f < 9; ++f) {
                ASSERT_EQ(packed.id(f + 1), synthetic_id(f));
                const StoredTemplate expected = make_synthetic_stored(f);
                if (matcher == MatcherKind::neighbour) {
                    NeighbourTemplate unpacked;
                    packed.neighbour_template(f + 1, unpacked);
                    ASSERT_EQ(unpacked.count, expected.store.count);
                    for (int i = 0; i < unpacked.count; ++i)
                        EXPECT_EQ(unpacked.entries[static_cast<std::size_t>(i)],
                                  expected.store.entries[static_cast<std::size_t>(i)]);
                } else {
                    ElasticTemplate unpacked;
                    packed.elastic_template(f + 1, unpacked);
                    EXPECT_EQ(unpacked, *expected.elastic) << f;
                }
            }
        }
    }
    // Both stored templates are cut to their first 100 bytes. Whatever the threads and batches,
    // the error must name finger 4, the first damaged id in id order, not 7.
    run_sql(path, "UPDATE templates SET template = substr(template, 1, 100) WHERE id IN ('" +
                      synthetic_id(7) + "', '" + synthetic_id(4) + "')");
    for (const auto& load : loads) {
        Gallery gallery(path, Gallery::OpenMode::existing);
        try {
            load_packed_gallery(gallery, MatcherKind::elastic, load.threads, load.batch_rows);
            FAIL() << "two templates are damaged";
        } catch (const GalleryError& e) {
            EXPECT_NE(std::string(e.what()).find("id \"" + synthetic_id(4) + "\""), std::string::npos)
                << e.what();
        }
    }
}

// Identification must compare what verification compares: the ridge counts
// on an elastic template's links survive packing, beside templates without them.
TEST(PackedGalleryLoad, KeepsTheRidgeCountsOfElasticTemplates)
{
    // Each minutia of finger 3 gets kRidgeCountLinks links, with link k of minutia i pointing to
    // (i + 1 + k) % n. For example, with n = 40, i = 39 and k = 0 the link points to minutia 0.
    // The count is k, except that link 5 holds kUnknownRidges.
    StoredTemplate counted = make_synthetic_stored(3);
    const std::size_t n = counted.elastic->minutiae.size();
    ASSERT_GT(n, 1u);
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < kRidgeCountLinks; ++k)
            counted.elastic->ridge_counts.push_back(
                {static_cast<std::uint16_t>((i + 1 + static_cast<std::size_t>(k)) % n),
                 static_cast<std::uint8_t>(k == 5 ? kUnknownRidges : k)});
    }
    // The counted template sits at position 1, between templates without counts, and again at
    // position 3 after append brings in a second gallery. This checks that the ridge counts are
    // located correctly both within one gallery and across the append.
    PackedGallery packed(MatcherKind::elastic);
    ASSERT_TRUE(packed.add("a", make_synthetic_stored(2)));
    ASSERT_TRUE(packed.add("b", counted));
    ASSERT_TRUE(packed.add("c", make_synthetic_stored(4)));
    PackedGallery more(MatcherKind::elastic);
    ASSERT_TRUE(more.add("d", counted));
    packed.append(std::move(more));
    EXPECT_TRUE(packed.is_consistent(2));
    ElasticTemplate unpacked;
    for (const std::size_t index : {1u, 3u}) {
        packed.elastic_template(index, unpacked);
        EXPECT_EQ(unpacked, *counted.elastic) << index;
    }
    // The template just after the counted one comes back unchanged, so no ridge counts spill over
    // into its range.
    packed.elastic_template(2, unpacked);
    EXPECT_EQ(unpacked, *make_synthetic_stored(4).elastic);
}

TEST(Shards, SplitSendsEachTemplateToTheShardOfItsId)
{
    const std::string source = fresh("whole.db");
    {
        Gallery gallery(source, Gallery::OpenMode::create);
        fill_synthetic(gallery, 0, 90);
    }
    const std::vector<std::string> targets{fresh("part-1.db"), fresh("part-2.db"), fresh("part-3.db")};
    Gallery whole(source, Gallery::OpenMode::existing);
    const std::vector<std::size_t> counts = split_gallery(whole, targets);
    ASSERT_EQ(counts.size(), 3u);
    std::size_t total = 0;
    for (std::size_t k = 0; k < targets.size(); ++k) {
        Gallery shard(targets[k], Gallery::OpenMode::existing);
        const std::vector<std::string> ids = shard.ids();
        EXPECT_EQ(ids.size(), counts[k]);
        EXPECT_GT(ids.size(), 10u);
        for (const std::string& id : ids) {
            EXPECT_EQ(shard_of(id, targets.size()), k) << id;
            // Comparing encoded bytes checks that each shard holds an exact copy of the source
            // template.
            EXPECT_EQ(encode_template(*shard.find(id)), encode_template(*whole.find(id))) << id;
        }
        total += ids.size();
    }
    EXPECT_EQ(total, 90u);
}

TEST(Shards, TheHashNeverChanges)
{
    // Shards written by one version are read by every later one.
    EXPECT_EQ(shard_of("", 1000), 14695981039346656037ull % 1000);
    // 64-bit FNV-1a of "a" is af63dc4c8601ec8c.
    EXPECT_EQ(shard_of("a", 1000003), 0xaf63dc4c8601ec8cull % 1000003);
    // This pins the hash of a full synthetic id against a power-of-two number of shards.
    EXPECT_EQ(shard_of("synthetic-0000000000", 1u << 20), 0x8a4c255437819b27ull % (1u << 20));
}

TEST(Shards, ASplitIntoAnExistingFileWritesNothing)
{
    const std::string source = fresh("source.db");
    {
        Gallery gallery(source, Gallery::OpenMode::create);
        fill_synthetic(gallery, 0, 5);
    }
    const std::string taken = fresh("taken.db");
    {
        Gallery other(taken, Gallery::OpenMode::create);
        fill_synthetic(other, 100, 2);
    }
    const std::vector<std::string> targets{fresh("new.db"), taken};
    Gallery gallery(source, Gallery::OpenMode::existing);
    // The split fails as a whole: the new target is never created, the taken file keeps its 2 ids,
    // and the source keeps its 5.
    EXPECT_THROW(split_gallery(gallery, targets), GalleryError);
    EXPECT_FALSE(std::filesystem::exists(targets[0]));
    EXPECT_EQ(Gallery(taken, Gallery::OpenMode::existing).ids().size(), 2u);
    EXPECT_EQ(gallery.ids().size(), 5u);
}

TEST(SyntheticFill, AnIdTakenAlreadyAddsNoneOfThem)
{
    const std::string path = fresh("fill.db");
    Gallery gallery(path, Gallery::OpenMode::create);
    fill_synthetic(gallery, 10, 5);
    try {
        // Fingers 0..11 overlap the taken 10..14 at finger 10, so none of the twelve is added.
        fill_synthetic(gallery, 0, 12);
        FAIL() << "synthetic-0000000010 is taken";
    } catch (const GalleryError& e) {
        EXPECT_NE(std::string(e.what()).find("\"synthetic-0000000010\" is already enrolled"),
                  std::string::npos)
            << e.what();
    }
    const std::vector<std::string> ids = gallery.ids();
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids.front(), synthetic_id(10));
    // Finger 12 still holds the template from the first fill, unchanged by the failed one.
    EXPECT_EQ(encode_template(*gallery.find(synthetic_id(12))), encode_template(make_synthetic_stored(12)));
}

}  // namespace
}  // namespace ridgewise
