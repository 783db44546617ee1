// One evaluation run over a set of prints: every image turned into a
// template once, then every comparison pair of the protocol matched.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "elastic/elastic_template.h"
#include "eval/error_rates.h"
#include "eval/image_set.h"
#include "image/bitmap.h"
#include "image/prepare.h"
#include "match/matcher_choice.h"
#include "match/neighbour_template.h"

namespace ridgewise {

// What turning one image into a template gave.
struct ExtractedPrint {
    std::string error;  // empty when the template was built
    TestedStore store;
    ElasticTemplate elastic;
    int width = 0;  // of the working image the positions refer to
    int height = 0;
};

// Image file to template; stands in for the real pipeline in tests.
using TemplateExtractor = std::function<ExtractedPrint(const std::string& path)>;

// Load, smoothing, detection and border filter: the minutiae Enroll keeps of
// a file, in `outputs`, with the loaded (then binarized) image in `record`.
// Empty on success, else what went wrong.
std::string extract_print_minutiae(const std::string& path, const Detector& detect, ImageRecord& record,
                                   std::unique_ptr<DetectorOutput>& outputs);

// Load, smoothing, detection, border filter and template: what Enroll does
// with a file, the same functions in the same order. `detect` defaults to the
// real detector.
ExtractedPrint extract_print_template(const std::string& path, const Detector& detect);
TemplateExtractor pipeline_extractor(Detector detect = {});

struct ImageOutcome {
    bool enrolled = false;
    std::string error;
    int minutiae = 0;  // template entries
    double extract_ms = 0.0;
    double extract_cpu_ms = 0.0;  // the worker thread's own CPU time: robust on a busy machine
};

// Elastic scores enter the rates in hundredths: a threshold of 4000 is the
// calibrated score 40.
constexpr double kElasticRateScale = 100.0;

struct ComparisonOutcome {
    ComparisonPair pair;
    int score = 0;        // the neighbour score, or the elastic one in hundredths
    bool failed = false;  // one side failed to enrol: scored 0
    double match_us = 0.0;
    double match_cpu_us = 0.0;
};

struct EvaluationOptions {
    ImpostorProtocol protocol = ImpostorProtocol::first_impressions;
    int threads = 1;
    MatcherKind matcher = MatcherKind::neighbour;
    int threshold = 6;  // the decision threshold, on the scale of ComparisonOutcome::score
    // Called from worker threads, one call at a time: stage "extract" or
    // "compare", items done, items in the stage.
    std::function<void(std::string_view stage, std::size_t done, std::size_t total)> progress;
};

struct Evaluation {
    std::vector<ImageOutcome> images;            // parallel to the set's images
    std::vector<ComparisonOutcome> comparisons;  // genuine first, in pair order
    std::size_t genuine = 0;
    std::size_t impostor = 0;
    std::size_t failed_to_enrol = 0;
    std::size_t failed_comparisons = 0;
    ErrorRates rates;
    double extract_seconds = 0.0;  // wall time of each stage
    double compare_seconds = 0.0;
};

// Scores do not depend on options.threads; only the timings do.
Evaluation run_evaluation(const ImageSet& set, const TemplateExtractor& extract,
                          const EvaluationOptions& options);

// The counts and error rates of `eval` from its image and comparison
// outcomes, however these were computed.
void summarise_evaluation(Evaluation& eval, int threshold);

struct Spread {
    double mean = 0.0;
    double median = 0.0;
};
Spread spread_of(std::vector<double> values);

}  // namespace ridgewise
