// 1:N identifications per second against a gallery of 10,000 synthetic
// templates, on one thread and on every core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "gallery/prepared_gallery.h"
#include "gallery/synthetic_templates.h"

namespace ridgewise {
namespace {

constexpr unsigned kGallerySize = 10000;

// Built once, on the first call, by the static's initializer; the 10,000 templates come from seeds
// 0 to 9999 and are named by their seed.
const PreparedGallery& gallery()
{
    static const PreparedGallery prepared = [] {
        PreparedGallery g;
        for (unsigned f = 0; f < kGallerySize; ++f)
            g.add("finger " + std::to_string(f), make_synthetic_template(f).store);
        return g;
    }();
    return prepared;
}

void identify(benchmark::State& state)
{
    const PreparedGallery& enrolled = gallery();
    auto probe = std::make_unique<PreparedTemplate>();
    // The probe is prepared once, before the loop, so only scoring the whole gallery and ranking
    // the scores are timed.
    prepare_template(make_synthetic_template(4242, 1).store, *probe);
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(rank_scores(enrolled.score_all(*probe, threads)));
    }
    // Both are rates over real time: each iteration is one identification and scores all 10,000
    // gallery templates, so matches per second is 10,000 times identifications per second.
    state.counters["identifications/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["matches/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kGallerySize,
                                                     benchmark::Counter::kIsRate);
}
// 0 threads: every core.
BENCHMARK(identify)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace ridgewise
