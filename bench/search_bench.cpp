// Identification through the triplet index against synthetic galleries of
// 10,000 and 100,000 templates (a million: scripts/scale), beside the
// exhaustive search; and the cost of building the index.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "gallery/synthetic_templates.h"
#include "search/gallery_search.h"
#include "search/synthetic_fill.h"

namespace ridgewise {
namespace {

struct Indexed {
    PackedGallery packed;
    TripletIndex index;
};

const PackedGallery& packed_gallery(std::size_t size)
{
    static std::map<std::size_t, PackedGallery> galleries;
    PackedGallery& packed = galleries[size];
    for (std::size_t f = packed.size(); f < size; ++f)
        packed.add(synthetic_id(static_cast<unsigned>(f)), make_synthetic_template(static_cast<unsigned>(f)));
    return packed;
}

const Indexed& indexed_gallery(std::size_t size)
{
    static std::map<std::size_t, std::unique_ptr<Indexed>> galleries;
    auto& g = galleries[size];
    if (!g) {
        g = std::make_unique<Indexed>();
        g->packed = packed_gallery(size);
        g->index.build(size,
                       [&](std::size_t i, std::vector<KeyMinutia>& out) { g->packed.key_minutiae(i, out); });
    }
    return *g;
}

void identify(benchmark::State& state, bool exhaustive)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const Indexed& g = indexed_gallery(size);
    auto probe = std::make_unique<SearchProbe>();
    SearchOptions options;
    options.exhaustive = exhaustive;
    options.candidate_limit = default_candidate_limit(size);
    options.threads = static_cast<unsigned>(state.range(1));
    unsigned finger = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        // A different enrolled finger each time, captured again.
        const unsigned mate = static_cast<unsigned>((finger++ * 7919u) % size);
        state.PauseTiming();
        probe->neighbour = make_synthetic_template(mate, 1).store;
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

// Arguments: gallery size, threads (0: every core).
BENCHMARK(identify_indexed)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(identify_exhaustive)->Args({10000, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void build_index(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const PackedGallery& packed = packed_gallery(size);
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
