// Detector time per image on the shared sample prints, whole and per stage.
// Each iteration processes the next image of the set, so the reported time is
// the time per image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "detect/binarize.h"
#include "detect/block_maps.h"
#include "detect/find_minutiae.h"
#include "detect/parameters.h"
#include "detect/remove_false.h"
#include "detect/scan.h"
#include "detect/tables.h"
#include "image/bitmap.h"

namespace ridgewise {
namespace {

// Indexed by each benchmark's first argument, so only 0 and 1 are valid there; the same string
// names the data folder and labels the result.
const char* const kSets[] = {"fvc2002_db1_b", "fvc2002_db3_b"};

// Loads each set once and keeps it in a function-local static, so only the first benchmark of a
// set pays for reading it, and that happens before its timed loop. A missing folder gives an empty
// set, which the benchmarks turn into a skip.
const std::vector<ImageRecord>& sample_set(int index)
{
    static std::vector<ImageRecord> sets[2];
    static bool loaded[2] = {false, false};
    // The flag is set before loading, so a set that comes out empty (no folder, or no file loads)
    // is not looked for again on later calls.
    if (!loaded[index]) {
        loaded[index] = true;
        const auto dir = std::filesystem::path(RIDGEWISE_DATA_DIR) / kSets[index] / "bmp";
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(dir))
            for (const auto& entry : std::filesystem::directory_iterator(dir)) paths.push_back(entry.path());
        // directory_iterator yields entries in no defined order; sorting keeps the image sequence,
        // and so each benchmark's run of images, the same from run to run.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            ImageRecord record;
            // A file that fails to load is left out without notice, so the set can be smaller than
            // the folder.
            if (load_bitmap_file(record, path.string()).ok()) sets[index].push_back(std::move(record));
        }
    }
    return sets[index];
}

// The working images and tables of one image, as the stages receive them.
struct StageInputs {
    // iw and ih are the unpadded image size; pw and ph are written by pad_image and describe the
    // padded buffer.
    int iw = 0, ih = 0, pw = 0, ph = 0;
    std::vector<std::uint8_t> padded;
    DirectionTable directions;
    DftWaveTable waves;
    RotatedGridSet dft_grids;
    RotatedGridSet binarize_grids;
    BlockMaps maps;
    std::vector<std::uint8_t> binary;  // 1 ridge, 0 background, as scanning takes it
};

// Runs every stage up to binarization once per image, in dependency order, so each stage benchmark
// below times one stage on inputs the earlier stages already built. Padding and the six-bit
// conversion must come before the block maps, and the maps' direction field must exist before
// binarization.
StageInputs prepare(const ImageRecord& record)
{
    StageInputs in;
    in.iw = record.width;
    in.ih = record.height;
    // The padded buffer and its size come out together; later stages take pw and ph with it, while
    // the grids are built from the unpadded iw and ih.
    pad_image(in.padded, in.pw, in.ph, record.pixels, in.iw, in.ih, 13, params::kPadValue);
    // Converts the padded pixels in place, so the maps and binarization see the converted values.
    to_six_bit(in.padded, in.pw, in.ph);
    build_direction_table(in.directions, 16);
    build_dft_waves(in.waves, params::kDftWaveCoefficients, 4, 24);
    // Two grid sets from the same call with different window arguments and origins: this one feeds
    // make_block_maps, the next one binarize_along_ridges.
    build_rotated_grids(in.dft_grids, in.iw, in.ih, 13, params::kGridStartAngle, 16, 24, 24, kOriginWindow);
    build_rotated_grids(in.binarize_grids, in.iw, in.ih, 13, params::kGridStartAngle, 16, 7, 9,
                        kOriginCentre);
    make_block_maps(in.maps, in.padded, in.pw, in.ph, in.directions, in.waves, in.dft_grids);
    int bw = 0, bh = 0;
    // bw and bh are not kept; BM_ScanAndPrune later passes iw and ih with this buffer.
    binarize_along_ridges(in.binary, bw, bh, in.padded, in.pw, in.ph, in.maps.direction, in.maps.mw,
                          in.maps.mh, in.binarize_grids);
    // Brings the binarized bytes into the form the binary field's comment describes before
    // scanning takes them.
    threshold_bytes(1, 1, 0, in.binary, bw, bh);
    return in;
}

// An empty vector marks a set as not yet prepared, so a set with no images runs this check on
// every call; sample_set then returns its cached empty result.
const std::vector<StageInputs>& prepared_set(int index)
{
    static std::vector<StageInputs> sets[2];
    if (sets[index].empty())
        for (const ImageRecord& record : sample_set(index)) sets[index].push_back(prepare(record));
    return sets[index];
}

// Returns true after marking the run skipped; each caller returns at once instead of entering its
// loop.
bool skip_if_absent(benchmark::State& state, std::size_t count)
{
    if (count != 0) return false;
    state.SkipWithError("no sample images");
    return true;
}

// DoNotOptimize on the return code and the binarized data keeps the detector call and its output
// from being dropped as unused.
void BM_FindMinutiae(benchmark::State& state)
{
    const auto& images = sample_set(static_cast<int>(state.range(0)));
    if (skip_if_absent(state, images.size())) return;
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps with the set size: with 3 images, iterations take images 0, 1, 2, 0, 1,
        // and so on.
        const ImageRecord& record = images[i++ % images.size()];
        DetectorOutput out;
        const int rc = find_minutiae(out, record.pixels, record.width, record.height);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out.binarized.data());
    }
    // The label is set after the loop and names the data set, since the argument alone shows only
    // 0 or 1.
    state.SetLabel(kSets[state.range(0)]);
}

// Detection with block rows split over threads (range 1): wall time, since
// the CPU time is spread over the threads. The outputs equal one thread's.
void BM_FindMinutiaeThreads(benchmark::State& state)
{
    const auto& images = sample_set(static_cast<int>(state.range(0)));
    if (skip_if_absent(state, images.size())) return;
    // Only the thread count is set; every other option keeps its default.
    const DetectorOptions options{.threads = static_cast<int>(state.range(1))};
    std::size_t i = 0;
    for (auto _ : state) {
        const ImageRecord& record = images[i++ % images.size()];
        DetectorOutput out;
        const int rc = find_minutiae(out, record.pixels, record.width, record.height, options);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out.binarized.data());
    }
    state.SetLabel(kSets[state.range(0)]);
}

// The tables depend only on the image size, so only the first image's width and height are used,
// and every iteration builds all four tables from nothing.
void BM_BuildTables(benchmark::State& state)
{
    const auto& images = sample_set(static_cast<int>(state.range(0)));
    if (skip_if_absent(state, images.size())) return;
    for (auto _ : state) {
        DirectionTable directions;
        DftWaveTable waves;
        RotatedGridSet dft, binarize;
        build_direction_table(directions, 16);
        build_dft_waves(waves, params::kDftWaveCoefficients, 4, 24);
        build_rotated_grids(dft, images[0].width, images[0].height, 13, params::kGridStartAngle, 16, 24, 24,
                            kOriginWindow);
        build_rotated_grids(binarize, images[0].width, images[0].height, 13, params::kGridStartAngle, 16, 7,
                            9, kOriginCentre);
        benchmark::DoNotOptimize(dft.grids.data());
        benchmark::DoNotOptimize(binarize.grids.data());
    }
    state.SetLabel(kSets[state.range(0)]);
}

void BM_MakeBlockMaps(benchmark::State& state)
{
    // Inputs come from prepared_set, so the earlier stages run once, before the loop, and only
    // make_block_maps is timed.
    const auto& inputs = prepared_set(static_cast<int>(state.range(0)));
    if (skip_if_absent(state, inputs.size())) return;
    std::size_t i = 0;
    for (auto _ : state) {
        const StageInputs& in = inputs[i++ % inputs.size()];
        // A fresh BlockMaps each iteration, so any allocation inside it is timed too.
        BlockMaps maps;
        const int rc = make_block_maps(maps, in.padded, in.pw, in.ph, in.directions, in.waves, in.dft_grids);
        benchmark::DoNotOptimize(rc);
    }
    state.SetLabel(kSets[state.range(0)]);
}

void BM_BinarizeAlongRidges(benchmark::State& state)
{
    const auto& inputs = prepared_set(static_cast<int>(state.range(0)));
    if (skip_if_absent(state, inputs.size())) return;
    std::size_t i = 0;
    for (auto _ : state) {
        const StageInputs& in = inputs[i++ % inputs.size()];
        // The output vector is new each iteration, so its allocation is part of the measured time.
        std::vector<std::uint8_t> out;
        int bw = 0, bh = 0;
        const int rc = binarize_along_ridges(out, bw, bh, in.padded, in.pw, in.ph, in.maps.direction,
                                             in.maps.mw, in.maps.mh, in.binarize_grids);
        benchmark::DoNotOptimize(rc);
    }
    state.SetLabel(kSets[state.range(0)]);
}

// Scanning and removal together, since removal needs the scanned list; both
// write into the image, so each iteration works on a copy.
void BM_ScanAndPrune(benchmark::State& state)
{
    const auto& inputs = prepared_set(static_cast<int>(state.range(0)));
    if (skip_if_absent(state, inputs.size())) return;
    std::size_t i = 0;
    for (auto _ : state) {
        const StageInputs& in = inputs[i++ % inputs.size()];
        // The copy is made inside the timed loop, so its cost is included in the reported time.
        std::vector<std::uint8_t> image = in.binary;
        MinutiaList list;
        list.create();
        const BlockMaps& m = in.maps;
        int rc = scan_for_minutiae(list, image, in.iw, in.ih, m.direction, m.low_flow, m.high_curvature, m.mw,
                                   m.mh);
        // Pruning works on the list scanning just filled, so the two calls must stay in this
        // order; the OR makes rc nonzero if either call returned nonzero.
        rc |= prune_false_minutiae(list, image, in.iw, in.ih, m.direction, m.low_flow, m.high_curvature, m.mw,
                                   m.mh);
        benchmark::DoNotOptimize(rc);
    }
    state.SetLabel(kSets[state.range(0)]);
}

// Tiled 6-bit noise: candidates everywhere, the worst case for the duplicate
// lookup. Pixels per second must stay flat as the side doubles.
void BM_FindMinutiaeTiledNoise(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    constexpr int kTile = 64;
    std::vector<std::uint8_t> tile(kTile * kTile);
    std::uint32_t seed = 1;
    // A linear congruential step from a fixed seed of 1; the top 8 bits become each pixel, so
    // every run tiles the same noise.
    for (auto& v : tile) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(seed >> 24);
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels[static_cast<std::size_t>(y) * side + x] = tile[(y % kTile) * kTile + x % kTile];
    int minutiae = 0;
    for (auto _ : state) {
        DetectorOutput out;
        if (find_minutiae(out, pixels, side, side) != 0) state.SkipWithError("detection failed");
        // Keeps only the last iteration's count for the counter below.
        minutiae = out.minutiae.count();
    }
    // Items are pixels, so items per second is pixels per second: for side 1024 each iteration
    // adds 1,048,576.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
    state.counters["minutiae"] = minutiae;
}

BENCHMARK(BM_FindMinutiae)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Two sets times two thread counts gives four runs; real time is reported because the work is
// spread over threads.
BENCHMARK(BM_FindMinutiaeThreads)
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMinutiaeTiledNoise)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
// Microseconds, since building the tables takes far less than the detector stages.
BENCHMARK(BM_BuildTables)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeBlockMaps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinarizeAlongRidges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAndPrune)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ridgewise
