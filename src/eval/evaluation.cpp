/*
 * Runs an evaluation in two parallel stages and then a summary. First, every image goes through
 * the given extractor and is prepared once for the neighbour matcher and, when asked, the elastic
 * one, recording wall and thread CPU timings. Then every protocol pair is scored by only reading
 * those prepared templates. Finally, summarise_evaluation splits the scores into genuine and
 * impostor lists for the error rates. Each worker writes only its own slot of vectors sized
 * beforehand, so the stages take no locks.
 */
#include "eval/evaluation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>

#include <time.h>

#include "elastic/elastic_matcher.h"
#include "eval/parallel.h"
#include "image/detector.h"
#include "image/image_formats.h"
#include "match/border_filter.h"
#include "match/match_score.h"
#include "match/prepared_template.h"
#include "workflow/session.h"

namespace ridgewise {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Measures CPU time used by the calling thread alone, so the difference around one item is not
// inflated by other workers.
double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

// Stops at the first failing step and returns its message. On success, the border filter has
// trimmed outputs->minutiae in place using the record's pixels and size.
std::string extract_print_minutiae(const std::string& path, const Detector& detect, ImageRecord& record,
                                   std::unique_ptr<DetectorOutput>& outputs)
{
    const LoadResult load = load_image_file(record, path);
    if (!load.ok()) return load.message;
    std::vector<std::uint8_t> detector_input;
    if (const int status = prepare_and_detect(record, detector_input, outputs, detect); status != 0)
        return detection_failure_text(status);
    filter_border_minutiae(outputs->minutiae, record.pixels, record.width, record.height);
    return {};
}

ExtractedPrint extract_print_template(const std::string& path, const Detector& detect)
{
    ExtractedPrint print;
    ImageRecord record;
    std::unique_ptr<DetectorOutput> outputs;
    print.error = extract_print_minutiae(path, detect, record, outputs);
    // On failure only `error` is set; the store, the elastic template and the size keep their
    // defaults.
    if (print.error.empty()) {
        build_tested_template(outputs->minutiae, record.pixels, record.width, record.height, print.store);
        print.elastic = make_elastic_template(*outputs);
        print.width = record.width;
        print.height = record.height;
    }
    return print;
}

TemplateExtractor pipeline_extractor(Detector detect)
{
    // An empty detector means the real one, and the lambda takes ownership of it by move.
    if (!detect) detect = find_minutiae_detector();
    return [detect = std::move(detect)](const std::string& path) {
        return extract_print_template(path, detect);
    };
}

Evaluation run_evaluation(const ImageSet& set, const TemplateExtractor& extract,
                          const EvaluationOptions& options)
{
    Evaluation eval;
    const std::size_t n = set.images.size();
    eval.images.resize(n);
    // Prepared once per image: every comparison then only reads them.
    std::vector<PreparedTemplate> prepared(n);
    const bool elastic = options.matcher == MatcherKind::elastic;
    // Left empty for the neighbour matcher, and then never indexed.
    std::vector<PreparedElastic> prepared_elastic(elastic ? n : 0);

    // Makes one progress callback per stage; nothing is reported when options.progress is empty.
    const auto report = [&](std::string_view stage, std::size_t total) {
        return [&options, stage, total](std::size_t done) {
            if (options.progress) options.progress(stage, done, total);
        };
    };

    auto start = Clock::now();
    parallel_for(
        n, options.threads,
        [&](std::size_t i) {
            const auto t0 = Clock::now();
            const double cpu0 = thread_cpu_seconds();
            ImageOutcome& outcome = eval.images[i];
            const ExtractedPrint print = extract(set.images[i].path);
            outcome.error = print.error;
            // A template that prepare_template rejects counts as a failure to enrol, like a failed
            // extraction.
            if (outcome.error.empty() && prepare_template(print.store, prepared[i]) != 0)
                outcome.error = "The template breaks the matcher's invariants.";
            if (outcome.error.empty() && elastic) prepare_elastic(print.elastic, prepared_elastic[i]);
            outcome.enrolled = outcome.error.empty();
            outcome.minutiae = outcome.enrolled ? print.store.count : 0;
            outcome.extract_cpu_ms = (thread_cpu_seconds() - cpu0) * 1e3;
            outcome.extract_ms = seconds_since(t0) * 1e3;
        },
        report("extract", n));
    eval.extract_seconds = seconds_since(start);

    const std::vector<ComparisonPair> pairs = comparison_pairs(set, options.protocol);
    eval.comparisons.resize(pairs.size());
    start = Clock::now();
    parallel_for(
        pairs.size(), options.threads,
        [&](std::size_t k) {
            ComparisonOutcome& c = eval.comparisons[k];
            c.pair = pairs[k];
            // A pair with an unenrolled side is marked failed and keeps score 0 and zero timings,
            // yet it still enters the rates.
            if (!eval.images[c.pair.enrolled].enrolled || !eval.images[c.pair.tested].enrolled) {
                c.failed = true;
                return;
            }
            const auto t0 = Clock::now();
            const double cpu0 = thread_cpu_seconds();
            // Elastic scores are rounded in hundredths, so 40.237 becomes 4024. Both matchers take
            // the tested template first.
            const int score = elastic
                                  ? static_cast<int>(std::lround(
                                        kElasticRateScale * elastic_score(prepared_elastic[c.pair.tested],
                                                                          prepared_elastic[c.pair.enrolled])))
                                  : match_templates(prepared[c.pair.tested], prepared[c.pair.enrolled]);
            c.match_cpu_us = (thread_cpu_seconds() - cpu0) * 1e6;
            c.match_us = seconds_since(t0) * 1e6;
            // As Verify reports it.
            c.score = std::max(score, 0);
        },
        report("compare", pairs.size()));
    eval.compare_seconds = seconds_since(start);
    summarise_evaluation(eval, options.threshold);
    return eval;
}

void summarise_evaluation(Evaluation& eval, int threshold)
{
    eval.failed_comparisons = 0;
    std::vector<int> genuine, impostor;
    for (const ComparisonOutcome& c : eval.comparisons) {
        (c.pair.genuine ? genuine : impostor).push_back(c.score);
        eval.failed_comparisons += c.failed ? 1 : 0;
    }
    eval.genuine = genuine.size();
    eval.impostor = impostor.size();
    eval.failed_to_enrol = static_cast<std::size_t>(std::count_if(
        eval.images.begin(), eval.images.end(), [](const ImageOutcome& i) { return !i.enrolled; }));
    eval.rates = error_rates(genuine, impostor, threshold);
}

Spread spread_of(std::vector<double> values)
{
    Spread s;
    if (values.empty()) return s;
    s.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    // Sorts the copy taken by value. An even count averages the two middle values, so {1, 2, 3,
    // 10} gives mean 4 and median 2.5, and empty input gives zeros.
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
    return s;
}

}  // namespace ridgewise
