/*
 * Times the synthetic print generator at 300 x 300 pixels. One benchmark builds a master for each
 * finger, and the other renders successive impressions from one master built beforehand. Both
 * report milliseconds.
 */
#include <benchmark/benchmark.h>

#include "synth/finger_set.h"

namespace {

using namespace ridgewise::synth;

void BM_SynthMaster(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    int finger = 0;
    // Counting the finger up gives each iteration a new master, so the same input is not timed
    // over and over.
    for (auto _ : state) benchmark::DoNotOptimize(master_of_finger(1, finger++, side, side));
}
BENCHMARK(BM_SynthMaster)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_SynthImpression(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const MasterPrint master = master_of_finger(1, 0, side, side);
    int impression = 0;
    for (auto _ : state) benchmark::DoNotOptimize(impression_of_finger(master, 1, 0, impression++, side, side));
}
BENCHMARK(BM_SynthImpression)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
