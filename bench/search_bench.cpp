// Identification through the triplet index against synthetic galleries of
// 10,000 and 100,000 templates (a million: scripts/scale), beside the
// exhaustive search, with either matcher; and the cost of building the index.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "search/gallery_search.h"
#include "search/synthetic_fill.h"

namespace ridgewise {
namespace {

struct Indexed {
    explicit Indexed(MatcherKind matcher) : packed(matcher) {}
    PackedGallery packed;
    TripletIndex index;
};

MatcherKind matcher_of(std::int64_t arg)
{
    return arg == 0 ? MatcherKind::neighbour : MatcherKind::elastic;
}

const PackedGallery& packed_gallery(std::size_t size, MatcherKind matcher)
{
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
        g->packed = packed_gallery(size, matcher);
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
    options.candidate_limit = default_candidate_limit(size);
    options.threads = static_cast<unsigned>(state.range(2));
    unsigned finger = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        // A different enrolled finger each time, captured again.
        const auto mate = static_cast<unsigned>((finger++ * 7919u) % size);
        state.PauseTiming();
        const StoredTemplate stored = make_synthetic_stored(mate, 1);
        probe->neighbour = stored.store;
        probe->elastic = stored.elastic;
        state.ResumeTiming();
        const SearchAnswer shard = search_shard(g.packed, g.index, *probe, options);
        const SearchAnswer answer = merge_answers({&shard, 1}, options);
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
BENCHMARK(identify_exhaustive)
    ->ArgsProduct({{10000}, {0, 1}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void build_index(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const PackedGallery& packed = packed_gallery(size, MatcherKind::elastic);
    for (auto _ : state) {
        TripletIndex index;
        index.build(size, [&](std::size_t i, std::vector<KeyMinutia>& out) { packed.key_minutiae(i, out); });
        state.counters["postings"] = static_cast<double>(index.postings());
        state.counters["MB"] = static_cast<double>(index.memory_bytes()) / 1e6;
    }
    state.counters["templates/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * size), benchmark::Counter::kIsRate);
}
BENCHMARK(build_index)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace ridgewise
