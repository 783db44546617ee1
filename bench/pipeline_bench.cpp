// The enrollment pipeline stage by stage (load, smoothing, detection, border
// filter and template, matcher preparation, matching) on the shared public
// prints when they are there, on generated ones otherwise.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "detect/find_minutiae.h"
#include "eval/evaluation.h"
#include "image/bitmap_writer.h"
#include "image/detector.h"
#include "image/image_formats.h"
#include "image/prepare.h"
#include "match/border_filter.h"
#include "match/match_score.h"
#include "match/prepared_template.h"
#include "synth/finger_set.h"

namespace ridgewise {
namespace {

namespace fs = std::filesystem;

// Three prints of one set: two impressions of a finger and one of another.
struct PrintFiles {
    // label names the data set or "generated"; first and second are two impressions of one finger,
    // other is a different finger.
    std::string label;
    std::string first, second, other;
};

// A data set is used only if all three of its files exist. With none found, three 300 by 300
// synthetic prints are written to a temporary folder under the shared files' names: finger 0
// impressions 0 and 1 become 101_1 and 101_2, and finger 1 impression 0 becomes 102_1.
std::vector<PrintFiles> print_files()
{
    std::vector<PrintFiles> sets;
    for (const char* name : {"fvc2002_db1_b", "fvc2002_db3_b"}) {
        const fs::path dir = fs::path(RIDGEWISE_DATA_DIR) / name / "bmp";
        if (fs::exists(dir / "101_1.bmp") && fs::exists(dir / "101_2.bmp") && fs::exists(dir / "102_1.bmp"))
            sets.push_back({name, (dir / "101_1.bmp").string(), (dir / "101_2.bmp").string(),
                            (dir / "102_1.bmp").string()});
    }
    if (!sets.empty()) return sets;
    const fs::path dir = fs::temp_directory_path() / "ridgewise-bench-prints";
    fs::create_directories(dir);
    constexpr int kWidth = 300, kHeight = 300;
    const auto make = [&](int finger, int impression) {
        const auto master = synth::master_of_finger(1, finger, kWidth, kHeight);
        const auto picture = synth::impression_of_finger(master, 1, finger, impression, kWidth, kHeight);
        const fs::path path =
            dir / (std::to_string(101 + finger) + "_" + std::to_string(impression + 1) + ".bmp");
        write_bitmap_file_top_down(path, kWidth, kHeight, picture.pixels);
        return path.string();
    };
    return {{"generated", make(0, 0), make(0, 1), make(1, 0)}};
}

ImageRecord loaded(const std::string& path)
{
    ImageRecord record;
    // Throws instead of skipping, so a file that cannot be read stops the benchmark that needs it;
    // callers use it only before their loops.
    if (!load_image_file(record, path).ok()) throw std::runtime_error("cannot load " + path);
    return record;
}

void bm_load(benchmark::State& state, std::string path)
{
    for (auto _ : state) {
        ImageRecord record;
        // Only whether the load succeeded is kept, so a failing load is timed like a working one.
        benchmark::DoNotOptimize(load_image_file(record, path).ok());
    }
}

void bm_smoothing(benchmark::State& state, std::string path)
{
    const ImageRecord original = loaded(path);
    ImageRecord record = original;
    for (auto _ : state) {
        // smooth_image changes the record in place; the pixels are restored with timing paused so
        // that every timed call smooths the original image, not one already smoothed.
        state.PauseTiming();
        record.pixels = original.pixels;
        state.ResumeTiming();
        smooth_image(record);
        benchmark::DoNotOptimize(record.pixels.data());
    }
}

void bm_detection(benchmark::State& state, std::string path)
{
    ImageRecord record = loaded(path);
    // Smoothing runs once before the loop, so the detector is timed on the smoothed image.
    smooth_image(record);
    int minutiae = 0;
    for (auto _ : state) {
        DetectorOutput out;
        if (find_minutiae(out, record.pixels, record.width, record.height) != 0) {
            state.SkipWithError("detection failed");
            // The break stops further iterations once detection has failed.
            break;
        }
        minutiae = out.minutiae.count();
    }
    state.counters["minutiae"] = minutiae;
}

// Border filter and template build from one detector run.
void bm_template(benchmark::State& state, std::string path)
{
    ImageRecord record = loaded(path);
    std::vector<std::uint8_t> input;
    std::unique_ptr<DetectorOutput> outputs;
    // The detector runs once, before the loop; only the border filter and the template build are
    // timed.
    if (prepare_and_detect(record, input, outputs, find_minutiae_detector()) != 0) {
        state.SkipWithError("detection failed");
        return;
    }
    TestedStore store;
    for (auto _ : state) {
        // A copy of the detector's list each iteration, so every filter run starts from the same
        // minutiae.
        MinutiaList list = outputs->minutiae;
        filter_border_minutiae(list, record.pixels, record.width, record.height);
        build_tested_template(list, record.pixels, record.width, record.height, store);
        benchmark::DoNotOptimize(store.count);
    }
    // The store is reused across iterations, so the counter shows the last build's entry count.
    state.counters["entries"] = store.count;
}

// Everything eval does per image.
void bm_extraction(benchmark::State& state, std::string path)
{
    // The extractor is made once; each iteration times the whole per-image path from file to
    // template.
    const TemplateExtractor extract = pipeline_extractor();
    for (auto _ : state) benchmark::DoNotOptimize(extract(path).store.count);
}

void bm_prepare(benchmark::State& state, std::string path)
{
    const ExtractedPrint print = extract_print_template(path, find_minutiae_detector());
    PreparedTemplate prepared;
    // Extraction runs once before the loop; the same prepared object is filled again every
    // iteration.
    for (auto _ : state) benchmark::DoNotOptimize(prepare_template(print.store, prepared));
}

void bm_match(benchmark::State& state, std::string enrolled_path, std::string tested_path)
{
    const auto detect = find_minutiae_detector();
    auto enrolled = std::make_unique<PreparedTemplate>();
    auto tested = std::make_unique<PreparedTemplate>();
    // Both prints are extracted and prepared before the loop, so only match_templates is timed.
    prepare_template(extract_print_template(enrolled_path, detect).store, *enrolled);
    prepare_template(extract_print_template(tested_path, detect).store, *tested);
    int score = 0;
    for (auto _ : state) {
        score = match_templates(*tested, *enrolled);
        benchmark::DoNotOptimize(score);
    }
    state.counters["score"] = score;
    state.counters["matches/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Registers the benchmarks while static objects are initialised, before the benchmark main runs,
// so any synthetic prints are written before then. Each set gets its own name suffix, and the
// paths are stored as extra arguments of each benchmark.
const bool registered = [] {
    for (const PrintFiles& set : print_files()) {
        const std::string& l = set.label;
        benchmark::RegisterBenchmark(("BM_Load/" + l).c_str(), bm_load, set.first);
        benchmark::RegisterBenchmark(("BM_Smoothing/" + l).c_str(), bm_smoothing, set.first);
        benchmark::RegisterBenchmark(("BM_Detection/" + l).c_str(), bm_detection, set.first)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_BorderFilterAndTemplate/" + l).c_str(), bm_template, set.first);
        benchmark::RegisterBenchmark(("BM_Extraction/" + l).c_str(), bm_extraction, set.first)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_PrepareTemplate/" + l).c_str(), bm_prepare, set.first);
        // Genuine pairs match two impressions of one finger, impostor pairs the first print
        // against the other finger.
        benchmark::RegisterBenchmark(("BM_MatchGenuine/" + l).c_str(), bm_match, set.first, set.second);
        benchmark::RegisterBenchmark(("BM_MatchImpostor/" + l).c_str(), bm_match, set.first, set.other);
    }
    return true;
}();

}  // namespace
}  // namespace ridgewise
