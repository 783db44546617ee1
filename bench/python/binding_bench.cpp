// The C++ calls behind ridgewise.extract and ridgewise.match, timed without
// the interpreter; scripts/bench-python times the same calls through Python.
#include <benchmark/benchmark.h>

#include <string>

#include "extraction.h"
#include "match/match_score.h"

namespace {

const std::string kSample = std::string(RIDGEWISE_SOURCE_DIR) + "/samples/101_1.bmp";
const std::string kOther = std::string(RIDGEWISE_SOURCE_DIR) + "/samples/101_2.bmp";

void extract_file(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(ridgewise::python::extract_file(kSample));
}
BENCHMARK(extract_file)->Unit(benchmark::kMillisecond);

void match_templates(benchmark::State& state)
{
    const auto a = ridgewise::python::extract_file(kSample).stored.store;
    const auto b = ridgewise::python::extract_file(kOther).stored.store;
    for (auto _ : state) benchmark::DoNotOptimize(ridgewise::match_templates(b, a));
}
BENCHMARK(match_templates)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
