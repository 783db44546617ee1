/*
 * Tests the search cache that a LiveGallery writes beside a gallery file, one file for each
 * matcher at search_cache_path. Each case copies a gallery that was built once, lets a first
 * LiveGallery build the cache, then alters the gallery or the cache. It checks that a second
 * LiveGallery reports the expected cache_use, answers exactly as a gallery read from its rows, and
 * leaves the cache loadable again. Further tests cover a cache path that cannot be written, a
 * gallery in write-ahead-log mode, which gets no cache, and the consistency checks of
 * PackedGallery and TripletIndex against parts altered by hand.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "gallery/gallery_db.h"
#include "gallery/synthetic_templates.h"
#include "search/another_process.h"
#include "search/live_gallery.h"
#include "search/search_cache.h"
#include "search/synthetic_fill.h"

namespace ridgewise {
namespace {

std::string scratch(const std::string& name)
{
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("cache-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// The gallery and both matchers' cache paths are cleared. remove_all is used because one test
// creates a directory at a cache path.
std::string fresh_path(const std::string& name)
{
    const std::string path = scratch(name);
    for (const std::string& old : {path, search_cache_path(path, MatcherKind::elastic),
                                   search_cache_path(path, MatcherKind::neighbour)})
        std::filesystem::remove_all(old);
    return path;
}

// A gallery of `size` synthetic templates from finger `first` on, made once and then copied.
std::string fresh_gallery(const std::string& name, unsigned size, unsigned first = 0)
{
    // The gallery that is built once is named by its size and first finger, so different fills
    // never share a file.
    const std::string made = scratch("made-" + std::to_string(size) + "-" + std::to_string(first) + ".db");
    if (!std::filesystem::exists(made)) {
        Gallery gallery(made, Gallery::OpenMode::create);
        fill_synthetic(gallery, first, size);
    }
    const std::string path = fresh_path(name);
    // copy_file fails when the target already exists; fresh_path has just removed it.
    std::filesystem::copy_file(made, path);
    return path;
}

std::vector<char> contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void overwrite(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

SearchProbe probe_of(unsigned finger)
{
    const StoredTemplate stored = make_synthetic_stored(finger, 1);
    return {stored.store, stored.elastic};
}

// Every search here keeps the top 5 hits of up to `candidates` compared templates.
SearchOptions indexed(std::size_t candidates)
{
    SearchOptions options;
    options.top = 5;
    options.candidate_limit = candidates;
    return options;
}

// The answer of a gallery read straight from its rows.
SearchAnswer reference(const std::string& path, MatcherKind matcher, const SearchProbe& probe)
{
    // The reference uses the same options as the tests' own searches, indexed(8), so answers can
    // be compared whole with ==.
    return LiveGallery(path, matcher, 0, false).search(probe, indexed(8));
}

TEST(SearchCache, AStaleOrDamagedFileNeverChangesAnAnswerAndIsBuiltAgain)
{
    const struct {
        const char* what;
        std::function<void(const std::string& gallery, const std::string& cache)> change;
        // seen is the cache_use that the second LiveGallery must report after the change.
        CacheUse seen;
    } cases[] = {
        {"untouched", [](const std::string&, const std::string&) {}, CacheUse::loaded},
        {"removed", [](const std::string&, const std::string& cache) { std::filesystem::remove(cache); },
         CacheUse::missing},
        {"gallery changed by another process",
         [](const std::string& gallery, const std::string&) {
             in_another_process([&] {
                 Gallery(gallery, Gallery::OpenMode::existing)
                     .enroll("newcomer", make_synthetic_stored(500), false);
             });
         },
         CacheUse::stale},
        {"template removed by another process",
         [](const std::string& gallery, const std::string&) {
             in_another_process(
                 [&] { Gallery(gallery, Gallery::OpenMode::existing).remove(synthetic_id(7)); });
         },
         CacheUse::stale},
        {"gallery overwritten by another made alike",
         [](const std::string& gallery, const std::string&) {
             // The replacement gallery also has 60 templates, but of fingers 1000..1059, so it is
             // stale even though it was made the same way.
             overwrite(gallery, contents(fresh_gallery("other.db", 60, 1000)));
         },
         CacheUse::stale},
        {"truncated by one byte",
         [](const std::string&, const std::string& cache) {
             std::filesystem::resize_file(cache, std::filesystem::file_size(cache) - 1);
         },
         CacheUse::damaged},
        {"cut inside its header",
         [](const std::string&, const std::string& cache) { std::filesystem::resize_file(cache, 30); },
         CacheUse::damaged},
        {"empty", [](const std::string&, const std::string& cache) { overwrite(cache, {}); },
         CacheUse::damaged},
        {"a byte flipped in the middle",
         [](const std::string&, const std::string& cache) {
             std::vector<char> bytes = contents(cache);
             bytes[bytes.size() / 2] ^= 0x10;
             overwrite(cache, bytes);
         },
         CacheUse::damaged},
        {"the last byte flipped",
         [](const std::string&, const std::string& cache) {
             std::vector<char> bytes = contents(cache);
             bytes.back() ^= 1;
             overwrite(cache, bytes);
         },
         CacheUse::damaged},
        {"a byte flipped in the stamp",
         [](const std::string&, const std::string& cache) {
             std::vector<char> bytes = contents(cache);
             // Byte 20 lies in the stamp that ties the cache to its gallery, so this flip must
             // read as stale, not as damaged.
             bytes[20] ^= 1;
             overwrite(cache, bytes);
         },
         CacheUse::stale},
    };
    for (const MatcherKind matcher : {MatcherKind::elastic, MatcherKind::neighbour}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::string(matcher_name(matcher)));
            // Each case starts from its own fresh copy of the 60-template gallery.
            const std::string gallery = fresh_gallery("cached.db", 60);
            const std::string cache = search_cache_path(gallery, matcher);
            {
                LiveGallery first(gallery, matcher);
                EXPECT_EQ(first.cache_use(), CacheUse::missing);
                // The first LiveGallery finds no cache, so index builds and writes it; an empty
                // note means the write succeeded.
                first.index();
                EXPECT_TRUE(first.cache_note().empty()) << first.cache_note();
            }
            ASSERT_TRUE(std::filesystem::exists(cache));
            c.change(gallery, cache);

            LiveGallery live(gallery, matcher);
            EXPECT_EQ(live.cache_use(), c.seen);
            // These probes cover finger 7, which one case removes, the newcomer 500, an untouched
            // finger 31, and 1007, which is enrolled only in the overwriting gallery.
            for (const unsigned finger : {7u, 500u, 31u, 1007u}) {
                const SearchProbe probe = probe_of(finger);
                EXPECT_EQ(live.search(probe, indexed(8)), reference(gallery, matcher, probe)) << finger;
            }
            EXPECT_TRUE(live.cache_note().empty()) << live.cache_note();
            // A new LiveGallery then loads the cache written again by `live`.
            EXPECT_EQ(LiveGallery(gallery, matcher).cache_use(), CacheUse::loaded) << "built again";
        }
    }
}

TEST(SearchCache, AFileThatCannotBeWrittenLeavesANoteAndTheRightAnswer)
{
    const std::string gallery = fresh_gallery("unwritable.db", 30);
    // A directory sitting at the cache path makes writing the cache file fail. The search must
    // still answer correctly and leave a note naming the path.
    std::filesystem::create_directory(search_cache_path(gallery, MatcherKind::elastic));
    LiveGallery live(gallery, MatcherKind::elastic);
    const SearchProbe probe = probe_of(3);
    EXPECT_EQ(live.search(probe, indexed(8)), reference(gallery, MatcherKind::elastic, probe));
    EXPECT_NE(
        live.cache_note().find(search_cache_path(gallery, MatcherKind::elastic) + " could not be written"),
        std::string::npos)
        << live.cache_note();
}

TEST(SearchCache, AGalleryInWriteAheadLogModeIsNotCached)
{
    // Its commits need not bump the change counter, so a file beside it could not be proved fresh.
    const std::string gallery = fresh_gallery("wal.db", 30);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(gallery.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The search still finds finger 3 first, but cache_use is unused and no cache file appears.
    LiveGallery live(gallery, MatcherKind::elastic);
    const SearchProbe probe = probe_of(3);
    EXPECT_EQ(live.search(probe, indexed(8)).hits.front().id, synthetic_id(3));
    EXPECT_EQ(live.cache_use(), CacheUse::unused);
    EXPECT_FALSE(std::filesystem::exists(search_cache_path(gallery, MatcherKind::elastic)));
}

// Changes part number `part` (in visit_parts order) of `parts` with `change`, when it takes that part's type.
template <typename Parts, typename Change>
void spoil(Parts& parts, int part, const Change& change)
{
    // Parts of every type are counted, so `part` is a position in the full visit order. When the
    // change cannot take the part at that position, nothing is altered.
    int at = 0;
    parts.visit_parts([&](auto& p) {
        if constexpr (std::is_invocable_v<const Change&, decltype(p)>) {
            if (at == part) change(p);
        }
        ++at;
    });
}

// A file whose checksum holds may still have been made to hold anything: what
// it holds is checked as a gallery and index before any search reads it.
TEST(SearchCache, PartsNoBuildCouldHaveMadeAreRefused)
{
    // Each call builds a fresh gallery of six templates, so every case spoils its own copy.
    const auto made = [](MatcherKind matcher) {
        auto packed = std::make_unique<PackedGallery>(matcher);
        for (unsigned f = 0; f < 6; ++f) packed->add(synthetic_id(f), make_synthetic_stored(f));
        return packed;
    };
    using Spoil = std::function<void(PackedGallery&)>;
    const struct {
        const char* what;
        MatcherKind matcher;
        Spoil change;
    } cases[] = {
        {"ids out of order", MatcherKind::elastic,
         [](PackedGallery& g) { spoil(g, 2, [](std::vector<char>& ids) { ids[0] = '~'; }); }},
        {"an id running past the bytes", MatcherKind::elastic,
         [](PackedGallery& g) { spoil(g, 3, [](std::vector<std::uint64_t>& ends) { ends.back() += 1; }); }},
        {"a template's minutiae past the end", MatcherKind::elastic,
         [](PackedGallery& g) {
             // Template 1 is made to start its minutiae at 2^30, far past the end of any minutia
             // array here.
             spoil(g, 4, [](std::vector<std::uint32_t>& starts) { starts[1] = 1u << 30; });
         }},
        {"a minutia at no place", MatcherKind::elastic,
         [](PackedGallery& g) { spoil(g, 11, [](std::vector<float>& x) { x[3] = std::nanf(""); }); }},
        {"a minutia outside the image", MatcherKind::elastic,
         [](PackedGallery& g) { spoil(g, 12, [](std::vector<float>& y) { y[3] = 40000; }); }},
        {"a minutia of no kind", MatcherKind::elastic,
         [](PackedGallery& g) {
             spoil(g, 14, [](std::vector<MinutiaKind>& kinds) { kinds[0] = MinutiaKind{7}; });
         }},
        {"a flow map of the wrong size", MatcherKind::elastic,
         [](PackedGallery& g) {
             // The map size is raised by one in one dimension, so it no longer matches the stored
             // map.
             spoil(g, 16, [](std::vector<std::array<std::uint16_t, 4>>& sizes) { sizes[0][2] += 1; });
         }},
        {"a neighbour that is not there", MatcherKind::neighbour,
         [](PackedGallery& g) {
             // 250 names a neighbour beyond the few dozen minutiae that a synthetic template
             // holds.
             spoil(g, 9, [](std::vector<std::array<std::uint8_t, kNeighbourCount>>& n) { n[0][0] = 250; });
         }},
        {"a direction out of range", MatcherKind::neighbour,
         [](PackedGallery& g) { spoil(g, 7, [](std::vector<std::uint8_t>& d) { d[0] = 32; }); }},
    };
    // The unspoiled galleries pass, so each failure below comes from its own change.
    for (const MatcherKind matcher : {MatcherKind::elastic, MatcherKind::neighbour})
        EXPECT_TRUE(made(matcher)->is_consistent()) << matcher_name(matcher);
    for (const auto& c : cases) {
        const auto packed = made(c.matcher);
        c.change(*packed);
        EXPECT_FALSE(packed->is_consistent()) << c.what;
    }

    const auto packed = made(MatcherKind::elastic);
    const auto index_of = [&] {
        TripletIndex index;
        index.build(packed->size(),
                    [&](std::size_t i, std::vector<KeyMinutia>& out) { packed->key_minutiae(i, out); });
        return index;
    };
    EXPECT_TRUE(index_of().is_consistent());
    TripletIndex past_the_gallery = index_of();
    // 6u << 6 (384) points past the gallery's six templates.
    spoil(past_the_gallery, 2, [](std::vector<std::uint32_t>& postings) { postings.back() = 6u << 6; });
    EXPECT_FALSE(past_the_gallery.is_consistent());
    TripletIndex short_of_postings = index_of();
    // Dropping the last posting leaves the index with fewer postings than its other parts account
    // for.
    spoil(short_of_postings, 2, [](std::vector<std::uint32_t>& postings) { postings.pop_back(); });
    EXPECT_FALSE(short_of_postings.is_consistent());
}

}  // namespace
}  // namespace ridgewise
