/*
 * Runs a record evaluation in two parallel phases. The first reads each record of the set, turns
 * the chosen view into a template and prepares it for the elastic matcher. The second scores each
 * comparison pair from the prepared templates. Each task writes only its own index of the
 * per-record or per-pair vectors. The scores are then split into genuine and impostor lists in
 * integer steps for the error-rate sweep.
 */
#include "interchange/record_evaluation.h"

#include <chrono>
#include <cmath>

#include "elastic/elastic_matcher.h"
#include "eval/parallel.h"
#include "interchange/record_file.h"
#include "interchange/record_template.h"

namespace ridgewise {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int in_steps(double score)
{
    // E.g. a score of 0.4567 becomes 457 steps.
    return static_cast<int>(std::lround(score * kRecordScoreSteps));
}

}  // namespace

RecordEvaluation evaluate_records(const ImageSet& set, int view, ImpostorProtocol protocol, double threshold,
                                  int threads)
{
    RecordEvaluation eval;
    const std::size_t n = set.images.size();
    eval.errors.resize(n);
    eval.minutiae.resize(n);
    std::vector<PreparedElastic> prepared(n);
    auto start = Clock::now();
    parallel_for(n, threads, [&](std::size_t i) {
        const std::string& path = set.images[i].path;
        MinutiaeRecord record;
        ElasticTemplate print;
        eval.errors[i] = read_minutiae_record_file(path, record);
        // Runs only when the file was read, so a record keeps its first error.
        if (eval.errors[i].empty()) eval.errors[i] = view_template(record, view, path, print);
        if (!eval.errors[i].empty()) return;
        eval.minutiae[i] = static_cast<int>(print.minutiae.size());
        prepare_elastic(print, prepared[i]);
    });
    eval.read_seconds = seconds_since(start);

    eval.pairs = comparison_pairs(set, protocol);
    eval.scores.assign(eval.pairs.size(), 0.0);
    eval.failed.assign(eval.pairs.size(), false);
    start = Clock::now();
    parallel_for(eval.pairs.size(), threads, [&](std::size_t k) {
        const ComparisonPair& pair = eval.pairs[k];
        // A pair with an unreadable side keeps score 0 and is flagged; it still enters the sweep
        // below, with 0 steps.
        if (!eval.errors[pair.enrolled].empty() || !eval.errors[pair.tested].empty()) {
            eval.failed[k] = true;
            return;
        }
        // The tested record is passed first and the enrolled one second.
        eval.scores[k] = elastic_score(prepared[pair.tested], prepared[pair.enrolled]);
    });
    eval.compare_seconds = seconds_since(start);

    std::vector<int> genuine, impostor;
    for (std::size_t k = 0; k < eval.pairs.size(); ++k)
        (eval.pairs[k].genuine ? genuine : impostor).push_back(in_steps(eval.scores[k]));
    eval.genuine = genuine.size();
    eval.impostor = impostor.size();
    for (const std::string& error : eval.errors) eval.failed_to_enrol += error.empty() ? 0 : 1;
    // The threshold is put into steps the same way as the scores, so each comparison with it keeps
    // its outcome.
    eval.rates = error_rates(genuine, impostor, in_steps(threshold));
    return eval;
}

}  // namespace ridgewise
