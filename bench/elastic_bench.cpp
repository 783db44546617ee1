// Prepared elastic comparisons on the DB1_B templates: every probe against
// every candidate in turn, as a 1:N search would run them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "elastic/elastic_matcher.h"
#include "eval/evaluation.h"
#include "image/detector.h"

namespace {

using namespace ridgewise;

// Built once on first call, outside any timed loop: fingers 101 to 110 with impressions 1 to 8, so
// at most 80 templates. Prints whose extraction reports an error are left out, and a missing
// folder gives an empty list.
const std::vector<PreparedElastic>& db1_templates()
{
    static const std::vector<PreparedElastic> prepared = [] {
        std::vector<PreparedElastic> out;
        const std::string dir = std::string(RIDGEWISE_DATA_DIR) + "/fvc2002_db1_b/bmp";
        if (!std::filesystem::is_directory(dir)) return out;
        const auto extract = pipeline_extractor();
        for (int f = 101; f <= 110; ++f) {
            for (int i = 1; i <= 8; ++i) {
                const ExtractedPrint print =
                    extract(dir + "/" + std::to_string(f) + "_" + std::to_string(i) + ".bmp");
                if (print.error.empty()) out.push_back(prepare_elastic(print.elastic));
            }
        }
        return out;
    }();
    return prepared;
}

void BM_ElasticPreparedComparison(benchmark::State& state)
{
    const auto& t = db1_templates();
    if (t.size() < 2) {
        state.SkipWithError("FVC2002 DB1_B not found");
        return;
    }
    // b advances every iteration and a advances when b wraps, so pairs run (0,1), (0,2), then
    // (1,0), (1,1) with three templates; a template is also compared with itself.
    std::size_t a = 0, b = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(elastic_score(t[a], t[b]));
        if (++b == t.size()) b = 0;
        if (b == 0 && ++a == t.size()) a = 0;
    }
    // One item per comparison, so items per second is comparisons per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ElasticPreparedComparison);

void BM_ElasticPrepare(benchmark::State& state)
{
    const std::string dir = std::string(RIDGEWISE_DATA_DIR) + "/fvc2002_db1_b/bmp";
    // Extraction runs once before the loop; a missing file shows up as an error here and skips the
    // run.
    const ExtractedPrint print = pipeline_extractor()(dir + "/101_1.bmp");
    if (!print.error.empty()) {
        state.SkipWithError("FVC2002 DB1_B not found");
        return;
    }
    // One output object is reused, so each iteration prepares into the same storage and only
    // prepare_elastic is timed.
    auto out = std::make_unique<PreparedElastic>();
    for (auto _ : state) {
        prepare_elastic(print.elastic, *out);
        benchmark::DoNotOptimize(out->count);
    }
}
BENCHMARK(BM_ElasticPrepare);

}  // namespace
