/*
 * Evaluates the elastic matcher on a directory whose prints are all finger minutiae records.
 * holds_records first decides whether a set is all records, none, or a mix. run_record_eval then
 * refuses any matcher but elastic and calls evaluate_records with the view, the impostor protocol,
 * a decision score for an FMR of 1e-4 and the thread count. It may write a per-comparison score
 * table, then prints a JSON report on stdout and a readable summary on stderr. Thresholds come
 * back in score steps and are divided by kRecordScoreSteps before they are reported.
 */
#include "cli/eval_records.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "elastic/calibration.h"
#include "eval/evaluation.h"
#include "interchange/record_evaluation.h"
#include "interchange/record_file.h"

namespace ridgewise::cli {

namespace {

// The elastic matcher's decision, as verify --matcher elastic takes it.
constexpr double kThresholdFmr = 1e-4;

// Formats a fraction as a percentage with two decimals and a spaced sign: 0.0123 becomes "1.23 %".
std::string percent(double fraction)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f %%", fraction * 100.0);
    return buffer;
}

// Turns a threshold counted in score steps into the calibrated score the report shows: a threshold
// of 5 × kRecordScoreSteps steps reports as 5.
double points(double steps)
{
    return steps / kRecordScoreSteps;
}

// eval.errors and eval.minutiae are indexed like set.images. A print whose error is empty adds its
// minutia count to the spread. Every other print is listed under failures by file name and error,
// so the mean and median describe only readable records.
nlohmann::ordered_json report_json(const std::string& dir, const std::string& impostors, const ImageSet& set,
                                   const RecordEvaluation& eval)
{
    std::vector<double> minutiae;
    nlohmann::ordered_json failures = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < set.images.size(); ++i) {
        if (eval.errors[i].empty())
            minutiae.push_back(eval.minutiae[i]);
        else
            failures.push_back({{"file", set.images[i].name}, {"error", eval.errors[i]}});
    }
    const Spread size = spread_of(minutiae);
    const ErrorRates& r = eval.rates;
    // Keys keep this order in the output because the object is ordered. eer_fvc2000 is the middle
    // of the EER interval: a low of 0.02 and a high of 0.04 give 0.03.
    return {{"directory", dir},
            {"records", true},
            {"matcher", "elastic"},
            {"impostors", impostors},
            {"images", set.images.size()},
            {"ignored_files", set.ignored_files},
            {"failed_to_enrol", eval.failed_to_enrol},
            {"failures", failures},
            {"minutiae", {{"mean", size.mean}, {"median", size.median}}},
            {"genuine_comparisons", eval.genuine},
            {"impostor_comparisons", eval.impostor},
            {"eer", r.eer.rate},
            {"eer_threshold", points(r.eer.threshold)},
            {"eer_interval", {r.eer.low, r.eer.high}},
            {"eer_fvc2000", (r.eer.low + r.eer.high) / 2.0},
            {"fmr100", r.fmr100},
            {"fmr1000", r.fmr1000},
            {"zero_fmr", r.zero_fmr},
            {"threshold", points(r.at_threshold.threshold)},
            {"fnmr_at_threshold", r.at_threshold.fnmr},
            {"fmr_at_threshold", r.at_threshold.fmr},
            {"wall_seconds", {{"read", eval.read_seconds}, {"compare", eval.compare_seconds}}}};
}

// Truncates the file and writes one tab-separated line per comparison: both print names, genuine
// or impostor, the score, and whether enrolment failed. eval.scores and eval.failed are indexed
// like eval.pairs, and a pair's enrolled and tested fields index set.images.
bool write_scores(const std::string& path, const ImageSet& set, const RecordEvaluation& eval)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "enrolled\ttested\tkind\tscore\tstatus\n";
    for (std::size_t k = 0; k < eval.pairs.size(); ++k) {
        const ComparisonPair& p = eval.pairs[k];
        out << set.images[p.enrolled].name << '\t' << set.images[p.tested].name << '\t'
            << (p.genuine ? "genuine" : "impostor") << '\t' << eval.scores[k] << '\t'
            << (eval.failed[k] ? "failed to enrol" : "ok") << '\n';
    }
    // Failure is checked only here. A stream that could not be opened stays failed through every
    // write, so this flush reports it too.
    if (out.flush()) return true;
    std::cerr << "Cannot write to " << path << '\n';
    return false;
}

}  // namespace

// Counts the prints whose path reads as a minutiae record. The zero test comes first, so an empty
// set gives false rather than true.
std::optional<bool> holds_records(const ImageSet& set, const std::string& dir)
{
    std::size_t records = 0;
    for (const SetImage& image : set.images) records += is_minutiae_record_file(image.path) ? 1 : 0;
    if (records == 0) return false;
    if (records == set.images.size()) return true;
    std::cerr << dir << " mixes finger minutiae records with images; evaluate them apart.\n";
    return std::nullopt;
}

// The check runs before any work, so a matcher other than elastic ends the command with nothing
// evaluated.
int run_record_eval(const RecordEvalOptions& options, const ImageSet& set)
{
    if (options.matcher != "elastic") {
        std::cerr
            << options.dir << " holds finger minutiae records: minutiae without the ridge counts between "
            << "neighbours that the neighbour matcher compares; evaluate them with --matcher elastic.\n";
        return kExitError;
    }
    // "all" selects every impostor pair. Any other value selects first impressions.
    const RecordEvaluation eval = evaluate_records(
        set, options.view,
        options.impostors == "all" ? ImpostorProtocol::all_pairs : ImpostorProtocol::first_impressions,
        elastic_score_for_fmr(kThresholdFmr), options.threads);
    // The score file is written before the report, so a write failure exits with an error and
    // leaves stdout empty.
    if (!options.scores.empty() && !write_scores(options.scores, set, eval)) return kExitError;
    const nlohmann::ordered_json report = report_json(options.dir, options.impostors, set, eval);
    std::cout << json_text(report, 2) << '\n';
    std::cerr << "Evaluation of the records in " << options.dir
              << " with the elastic matcher: " << set.images.size() << " records, " << eval.failed_to_enrol
              << " unreadable; " << eval.genuine << " genuine and " << eval.impostor
              << " impostor comparisons\n"
              << "EER " << percent(eval.rates.eer.rate) << " (FVC-2000 EER, the middle of "
              << percent(eval.rates.eer.low) << " and " << percent(eval.rates.eer.high) << ": "
              << percent((eval.rates.eer.low + eval.rates.eer.high) / 2.0) << ")   FMR100 "
              << percent(eval.rates.fmr100) << "   FMR1000 " << percent(eval.rates.fmr1000) << "   ZeroFMR "
              << percent(eval.rates.zero_fmr) << '\n';
    // Lists each unreadable record's error under the summary, reading the errors back from the
    // report's failures array.
    for (const auto& f : report.at("failures")) std::cerr << "  " << f.at("error").get<std::string>() << '\n';
    return kExitOk;
}

}  // namespace ridgewise::cli
