// Identification through the triplet index against synthetic galleries of
// 10,000 and 100,000 templates (a million: scripts/scale), beside the
// exhaustive search, with either matcher; and the cost of building the index.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "search/gallery_search.h"
#include "search/live_gallery.h"
#include "search/synthetic_fill.h"

namespace ridgewise {
namespace {

// Holds a copy of a packed gallery with the triplet index built over it; the matcher must be given
// at construction, since PackedGallery is built from it.
struct Indexed {
    explicit Indexed(MatcherKind matcher) : packed(matcher) {}
    PackedGallery packed;
    TripletIndex index;
};

MatcherKind matcher_of(std::int64_t arg)
{
    // 0 selects the neighbour matcher; any other value selects the elastic one.
    return arg == 0 ? MatcherKind::neighbour : MatcherKind::elastic;
}

const PackedGallery& packed_gallery(std::size_t size, MatcherKind matcher)
{
    // Keyed by gallery size and matcher, built on first request and never erased, so the returned
    // reference stays valid; a large gallery is built inside the first benchmark that asks for it,
    // before its timed loop.
    static std::map<std::pair<std::size_t, MatcherKind>, std::unique_ptr<PackedGallery>> galleries;
    auto& packed = galleries[{size, matcher}];
    if (!packed) {
        packed = std::make_unique<PackedGallery>(matcher);
        for (std::size_t f = 0; f < size; ++f)
            packed->add(synthetic_id(static_cast<unsigned>(f)),
                        make_synthetic_stored(static_cast<unsigned>(f)));
    }
    return *packed;
}

const Indexed& indexed_gallery(std::size_t size, MatcherKind matcher)
{
    static std::map<std::pair<std::size_t, MatcherKind>, std::unique_ptr<Indexed>> galleries;
    auto& g = galleries[{size, matcher}];
    if (!g) {
        g = std::make_unique<Indexed>(matcher);
        // Copies the cached packed gallery, so the index is built over this object's own copy.
        g->packed = packed_gallery(size, matcher);
        // The index asks for key minutiae of templates 0 to size-1 through the callback, which
        // reads them from the copy held in g.
        g->index.build(size,
                       [&](std::size_t i, std::vector<KeyMinutia>& out) { g->packed.key_minutiae(i, out); });
    }
    return *g;
}

void identify(benchmark::State& state, bool exhaustive)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const Indexed& g = indexed_gallery(size, matcher_of(state.range(1)));
    auto probe = std::make_unique<SearchProbe>();
    SearchOptions options;
    options.exhaustive = exhaustive;
    // The candidate limit depends on the gallery size; the compared counter below reports this
    // configured value, not a measured count.
    options.candidate_limit = default_candidate_limit(size);
    options.threads = static_cast<unsigned>(state.range(2));
    unsigned finger = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        // A different enrolled finger each time, captured again.
        const auto mate = static_cast<unsigned>((finger++ * 7919u) % size);
        // Making the probe is paused out of the timing, so only the search and the merge are
        // measured.
        state.PauseTiming();
        const StoredTemplate stored = make_synthetic_stored(mate, 1);
        probe->neighbour = stored.store;
        probe->elastic = stored.elastic;
        state.ResumeTiming();
        const SearchAnswer shard = search_shard(g.packed, g.index, *probe, options);
        // merge_answers takes a span of answers; here it gets the single shard's.
        const SearchAnswer answer = merge_answers({&shard, 1}, options);
        // Counts a rank-1 hit when the best hit carries the mate's id.
        found += answer.hits.front().id == synthetic_id(mate);
        benchmark::DoNotOptimize(answer);
    }
    state.counters["rank1"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.counters["compared"] = static_cast<double>(exhaustive ? size : options.candidate_limit);
}

void identify_indexed(benchmark::State& state)
{
    identify(state, false);
}
void identify_exhaustive(benchmark::State& state)
{
    identify(state, true);
}

// Arguments: gallery size, matcher (0 neighbour, 1 elastic), threads (0: every core).
BENCHMARK(identify_indexed)
    ->ArgsProduct({{10000}, {0, 1}, {0, 1}})
    ->Args({100000, 0, 0})
    ->Args({100000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Three fixed iterations, since each exhaustive identification compares the probe with every
// template.
BENCHMARK(identify_exhaustive)
    ->ArgsProduct({{10000}, {0, 1}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void build_index(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    // Always the elastic gallery; built before the loop and cached, so only index building is
    // timed.
    const PackedGallery& packed = packed_gallery(size, MatcherKind::elastic);
    for (auto _ : state) {
        TripletIndex index;
        index.build(size, [&](std::size_t i, std::vector<KeyMinutia>& out) { packed.key_minutiae(i, out); });
        // Set inside the loop, so the counters report the last build.
        state.counters["postings"] = static_cast<double>(index.postings());
        state.counters["MB"] = static_cast<double>(index.memory_bytes()) / 1e6;
    }
    // Each iteration indexes size templates, so the rate is templates indexed per second.
    state.counters["templates/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * size), benchmark::Counter::kIsRate);
}
BENCHMARK(build_index)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// How often the index keeps a probe's mate among the templates it passes on,
// on a gallery scripts/scale made (the shared prints' first impressions among
// synthetic distractors), without any full comparison: where it does, the
// indexed search ranks the mate as the exhaustive one would. Needs
// RIDGEWISE_SCALE_DB (the gallery) and RIDGEWISE_SCALE_PROBES (the folder of
// probe template files, "<mate id>_<impression>.rwt").
void preselection_recall(benchmark::State& state)
{
    const char* db = std::getenv("RIDGEWISE_SCALE_DB");
    const char* folder = std::getenv("RIDGEWISE_SCALE_PROBES");
    // Without both variables the run is skipped, since the gallery and probes come only from
    // outside.
    if (!db || !folder) {
        state.SkipWithError("set RIDGEWISE_SCALE_DB and RIDGEWISE_SCALE_PROBES (see scripts/scale)");
        return;
    }
    LiveGallery live(db, matcher_of(state.range(0)));
    const PackedGallery& packed = live.templates();
    const TripletIndex& index = live.index();
    std::vector<std::pair<std::string, std::vector<KeyMinutia>>> probes;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().stem().string();
        StoredTemplate stored;
        // Probes ending in "_1" are skipped, and so is any file for which read_template_file
        // returns a non-empty result.
        if (name.ends_with("_1") || !read_template_file(entry.path().string(), stored).empty()) continue;
        std::vector<KeyMinutia> minutiae;
        if (packed.matcher() == MatcherKind::elastic) {
            // With the elastic matcher a probe needs elastic data; one without it is left out.
            if (!stored.elastic) continue;
            append_key_minutiae(*stored.elastic, minutiae);
        } else {
            append_key_minutiae(stored.store, minutiae);
        }
        // The mate id is the name before its last underscore: "101_3" gives "101".
        probes.emplace_back(name.substr(0, name.rfind('_')), std::move(minutiae));
    }
    // Candidate counts at which to check whether the mate would still be passed on.
    const std::size_t limits[] = {256, 512, 781, 1024, 2048, 4096, 8192};
    std::vector<std::size_t> kept(std::size(limits), 0);
    std::size_t searched = 0;
    for (auto _ : state) {
        for (const auto& [mate, minutiae] : probes) {
            const std::vector<double> votes = index.votes(minutiae);
            std::size_t at = 0;
            while (at < packed.size() && packed.id(at) < mate) ++at;
            if (at == packed.size() || packed.id(at) != mate) continue;
            // Its place among the best voted: more votes first, equal votes in gallery order.
            std::size_t place = 0;
            // place counts the templates ranked ahead of the mate: with votes 3, 5, 3 and the mate
            // at 2, template 0 ties earlier and template 1 has more, so place is 2.
            for (std::size_t i = 0; i < votes.size(); ++i)
                place += votes[i] > votes[at] || (votes[i] == votes[at] && i < at);
            // The mate is kept under a limit when fewer templates than the limit rank ahead of it.
            for (std::size_t k = 0; k < std::size(limits); ++k) kept[k] += place < limits[k];
            ++searched;
        }
    }
    for (std::size_t k = 0; k < std::size(limits); ++k)
        state.counters["kept" + std::to_string(limits[k])] =
            static_cast<double>(kept[k]) / static_cast<double>(std::max<std::size_t>(searched, 1));
    state.counters["probes"] = static_cast<double>(searched) / static_cast<double>(state.iterations());
    // Distractors unlike the enrolled prints (more or fewer minutiae) would flatter or hurt the index.
    std::vector<KeyMinutia> minutiae;
    // The vector is not cleared between templates, so it collects every template's key minutiae
    // and the count divided by the gallery size gives the mean.
    for (std::size_t i = 0; i < packed.size(); ++i) packed.key_minutiae(i, minutiae);
    state.counters["minutiae_per_template"] =
        static_cast<double>(minutiae.size()) / static_cast<double>(packed.size());
    std::size_t mates = 0;
    minutiae.clear();
    for (std::size_t i = 0; i < packed.size(); ++i) {
        // Ids with the synthetic prefix are distractors; only the rest count as enrolled prints.
        if (packed.id(i).starts_with("synthetic-")) continue;
        packed.key_minutiae(i, minutiae);
        ++mates;
    }
    state.counters["minutiae_per_enrolled_print"] =
        static_cast<double>(minutiae.size()) / static_cast<double>(std::max<std::size_t>(mates, 1));
    state.counters["gallery"] = static_cast<double>(packed.size());
}
// One pass over every probe per matcher, elastic first.
BENCHMARK(preselection_recall)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace ridgewise
