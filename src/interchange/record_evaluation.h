// An evaluation over a directory of finger minutiae records (another
// extractor's minutiae) with the elastic matcher, the only one of the
// program's matchers that needs nothing beyond minutiae. Same protocols as
// the evaluation of images.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "eval/error_rates.h"
#include "eval/image_set.h"

namespace ridgewise {

// Error rates come from an integer threshold sweep: scores enter it in
// thousandths of a point, which keeps their order and so every rate.
constexpr double kRecordScoreSteps = 1000.0;

struct RecordEvaluation {
    std::vector<std::string> errors;  // per record: empty when it was read
    std::vector<int> minutiae;        // per record
    std::vector<ComparisonPair> pairs;
    std::vector<double> scores;  // per pair, 0 when one side could not be read
    std::vector<bool> failed;    // per pair
    std::size_t genuine = 0;
    std::size_t impostor = 0;
    std::size_t failed_to_enrol = 0;
    ErrorRates rates;  // thresholds in thousandths of a point
    double read_seconds = 0.0;
    double compare_seconds = 0.0;
};

// View `view` (from 1) of every record of `set`, matched pairwise; the
// earlier record of a pair is the enrolled one. `threshold` is the score at
// which a comparison is accepted.
RecordEvaluation evaluate_records(const ImageSet& set, int view, ImpostorProtocol protocol, double threshold,
                                  int threads);

}  // namespace ridgewise
