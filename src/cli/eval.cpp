/*
 * Adds the eval subcommand, which lists a directory of numbered prints, runs genuine and impostor
 * comparisons with one or both matchers, and reports rates as JSON on stdout with a summary on
 * stderr. A directory of minutiae records is handed whole to run_record_eval. Otherwise both
 * output files are opened first, and one cached extractor is shared by every matcher pass. Each
 * pass yields an Evaluation and its report, and the scores file, the SVG plot and the JSON are
 * written from those results. The progress line is driven by the evaluation's progress callback.
 */
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <unistd.h>

#include "cli/commands.h"
#include "cli/eval_records.h"
#include "cli/json_output.h"
#include "cli/record_input.h"
#include "elastic/calibration.h"
#include "eval/det_comparison_plot.h"
#include "eval/evaluation.h"
#include "eval/evaluation_plot.h"
#include "eval/evaluation_report.h"
#include "eval/parallel.h"
#include "match/match_score.h"
#include "match/matcher_choice.h"

namespace ridgewise::cli {

namespace {

struct EvalOptions {
    std::string dir;
    std::string impostors = "first";
    int threads = 0;
    std::string scores;
    std::string plot;
    std::string matcher = "neighbour";  // or elastic, or all
    int view = 1;
    double elastic_threshold = kElasticDefaultThreshold;
};

// One self-overwriting line on a terminal, at most ten updates a second.
class ProgressLine {
  public:
    // Progress is drawn only when stderr is a terminal, so redirected stderr gets no
    // carriage-return lines.
    ProgressLine() : on_(::isatty(STDERR_FILENO) == 1) {}

    void update(std::string_view stage, std::size_t done, std::size_t total)
    {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        // The final count always passes the 100 ms limit, so the line ends on done/total followed
        // by a newline; last_ starts at the clock's epoch, so the first call prints too.
        if (done != total && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        // The stage "extract" shows as "extracting templates 12/80"; any other stage name shows as
        // "comparing 12/80".
        std::cerr << '\r' << (stage == "extract" ? "extracting templates " : "comparing ") << done << '/'
                  << total << "   " << (done == total ? "\n" : "") << std::flush;
    }

  private:
    bool on_;
    std::chrono::steady_clock::time_point last_{};
};

// Opened before the run, so that a path that cannot be written costs no
// evaluation time.
bool open_output(const std::string& path, std::ofstream& out)
{
    // No path was asked for: nothing is opened, and the caller's later is_open checks skip that
    // output.
    if (path.empty()) return true;
    // trunc empties an existing file at once, even when the evaluation afterwards returns an
    // error.
    out.open(path, std::ios::binary | std::ios::trunc);
    if (out) return true;
    std::cerr << "Cannot write to " << path << '\n';
    return false;
}

// Minutiae records carry no ridge counts: only the elastic matcher scores them.
int run_eval_of_records(const EvalOptions& options, const ImageSet& set)
{
    // Records are checked for --plot before anything runs, so the request is refused with exit 2
    // at no cost.
    if (!options.plot.empty()) {
        std::cerr << "--plot is drawn for images only.\n";
        return kExitError;
    }
    // With --matcher all, records are evaluated with elastic alone; a --threads of 0, the default,
    // becomes default_thread_count().
    return run_record_eval(
        {options.dir, options.impostors, options.matcher == "all" ? "elastic" : options.matcher, options.view,
         options.threads > 0 ? options.threads : default_thread_count(), options.scores},
        set);
}

// Every matcher of the run reads the same extraction: each image is turned
// into its templates once.
TemplateExtractor extracting_once(TemplateExtractor extract)
{
    // The cache and its mutex live in shared_ptrs, so every copy of the returned extractor, on any
    // worker thread, sees the same map.
    auto kept = std::make_shared<std::map<std::string, ExtractedPrint>>();
    auto guard = std::make_shared<std::mutex>();
    return [extract = std::move(extract), kept, guard](const std::string& path) {
        {
            std::lock_guard lock(*guard);
            // The lock is released before extracting so that different paths are extracted in
            // parallel. Two threads missing the same path may both extract it; emplace then keeps
            // the entry stored first and returns that one.
            if (auto found = kept->find(path); found != kept->end()) return found->second;
        }
        ExtractedPrint print = extract(path);
        std::lock_guard lock(*guard);
        // The lambda's deduced return type is ExtractedPrint, so both returns hand back a copy of
        // the cached entry, not a reference into the map.
        return kept->emplace(path, std::move(print)).first->second;
    };
}

std::string plot_title(const EvalOptions& options, const ImageSet& set)
{
    // For example, a directory "db" holding 80 images, run without --impostors all, gives
    // "Ridgewise on db (80 images, competition protocol)".
    return "Ridgewise on " + options.dir + " (" + std::to_string(set.images.size()) + " images, " +
           (options.impostors == "all" ? "all impostor pairs" : "competition protocol") + ")";
}

int run_eval(const EvalOptions& options)
{
    ImageSet set;
    if (const std::string error = list_image_set(options.dir, set); !error.empty()) {
        std::cerr << error << '\n';
        return kExitError;
    }
    const std::optional<bool> records = holds_records(set, options.dir);
    // An empty result from holds_records ends the run with exit code 2; this function prints no
    // message of its own for it.
    if (!records) return kExitError;
    if (*records) return run_eval_of_records(options, set);
    std::ofstream scores_out, plot_out;
    // Record sets returned above, so only image runs open their outputs here, and they do so
    // before any extraction time is spent.
    if (!open_output(options.scores, scores_out) || !open_output(options.plot, plot_out)) return kExitError;

    std::vector<MatcherKind> matchers;
    if (options.matcher == "all")
        matchers = {MatcherKind::neighbour, MatcherKind::elastic};
    else
        matchers = {parse_matcher_name(options.matcher).value_or(MatcherKind::neighbour)};
    // This one flag decides three things: whether score rows carry a matcher name, which plot is
    // drawn, and whether the JSON nests reports under "matchers".
    const bool side_by_side = matchers.size() > 1;

    EvaluationOptions eval_options;
    eval_options.protocol =
        options.impostors == "all" ? ImpostorProtocol::all_pairs : ImpostorProtocol::first_impressions;
    eval_options.threads = options.threads > 0 ? options.threads : default_thread_count();
    ProgressLine progress;
    eval_options.progress = [&progress](std::string_view stage, std::size_t done, std::size_t total) {
        progress.update(stage, done, total);
    };
    const TemplateExtractor extract = extracting_once(pipeline_extractor());
    std::vector<Evaluation> evals;
    std::vector<nlohmann::ordered_json> reports;
    for (const MatcherKind matcher : matchers) {
        eval_options.matcher = matcher;
        // The elastic threshold is given as a calibrated score, so it is multiplied by
        // kElasticRateScale and rounded to the nearest integer; the neighbour matcher always uses
        // kVerificationThreshold.
        eval_options.threshold =
            matcher == MatcherKind::elastic
                ? static_cast<int>(std::lround(options.elastic_threshold * kElasticRateScale))
                : kVerificationThreshold;
        // eval_options is reused across passes with only matcher and threshold changed, and the
        // shared extractor lets the second pass reuse the templates cached during the first.
        evals.push_back(run_evaluation(set, extract, eval_options));
        reports.push_back(evaluation_report({options.dir, options.impostors, eval_options.threads, matcher},
                                            set, evals.back()));
        if (scores_out.is_open())
            write_evaluation_scores(scores_out, set, evals.back(), side_by_side ? matcher_name(matcher) : "");
    }
    // The flush brings out write errors still buffered from the passes; a failure gives exit 2
    // before anything reaches stdout.
    if (scores_out.is_open() && !scores_out.flush()) {
        std::cerr << "Cannot write to " << options.scores << '\n';
        return kExitError;
    }
    if (plot_out.is_open()) {
        if (side_by_side) {
            std::vector<DetSeries> series;
            for (std::size_t k = 0; k < matchers.size(); ++k)
                series.push_back(
                    {std::string(matcher_name(matchers[k])), &evals[k].rates, evals[k].impostor});
            plot_out << det_comparison_svg(series, plot_title(options, set));
        } else {
            const Evaluation& eval = evals.front();
            std::vector<int> genuine, impostor;
            // For a single matcher, every comparison score goes into the genuine or impostor
            // distribution according to its pair.
            for (const ComparisonOutcome& c : eval.comparisons)
                (c.pair.genuine ? genuine : impostor).push_back(c.score);
            PlotData data{genuine, impostor, &eval.rates, eval_options.threshold, plot_title(options, set)};
            plot_out << evaluation_plot_svg(data);
        }
        if (!plot_out.flush()) {
            std::cerr << "Cannot write to " << options.plot << '\n';
            return kExitError;
        }
    }
    if (side_by_side) {
        // With --matcher all the output is {"directory": DIR, "matchers": {"neighbour": report,
        // "elastic": report}}, keyed in the order of matchers.
        nlohmann::ordered_json all = nlohmann::ordered_json::object();
        for (std::size_t k = 0; k < matchers.size(); ++k)
            all[std::string(matcher_name(matchers[k]))] = reports[k];
        std::cout << json_text(nlohmann::ordered_json{{"directory", options.dir}, {"matchers", all}}, 2)
                  << '\n';
    } else {
        std::cout << json_text(reports.front(), 2) << '\n';
    }
    // The summaries go to stderr after the JSON, so stdout carries only the report.
    for (const auto& report : reports) write_evaluation_summary(std::cerr, report);
    return kExitOk;
}

}  // namespace

void add_eval_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand(
        "eval",
        "Measure accuracy and speed on a directory of prints named FINGER_IMPRESSION.ext (e.g. 101_1.bmp). "
        "Genuine comparisons: every pair of impressions of one finger; impostor comparisons: the first "
        "impressions of every two fingers (the competition protocol), or with --impostors all every pair "
        "of images of different fingers. Each image is enrolled once as Enroll does; the earlier image of "
        "a pair is the enrolled one. Prints a JSON report on stdout (rates as fractions) and a summary on "
        "stderr. Exit 0 done, 2 error.");
    auto options = std::make_shared<EvalOptions>();
    cmd->add_option("DIR", options->dir, "directory of prints")->required();
    cmd->add_option("--impostors", options->impostors, "impostor pairs: first (competition protocol) or all")
        ->check(CLI::IsMember({"first", "all"}));
    // 0, the default, is outside the checked range and stands for default_thread_count() in
    // run_eval.
    cmd->add_option("--threads", options->threads, "worker threads (default: every core)")
        ->check(CLI::Range(1, 256));
    cmd->add_option("--scores", options->scores,
                    "write every comparison as tab-separated enrolled, tested, kind, score, status");
    cmd->add_option("--plot", options->plot,
                    "write score distributions and the DET curve as SVG (with --matcher all: one DET plot "
                    "with a curve per matcher)");
    cmd->add_option("--matcher", options->matcher,
                    "neighbour (the program's own, default), elastic, or all: every matcher on the same "
                    "extraction, reported side by side under \"matchers\"")
        ->check(CLI::IsMember({"neighbour", "elastic", "all"}));
    // Only the elastic pass reads this value; the neighbour matcher's threshold is fixed.
    cmd->add_option("--threshold", options->elastic_threshold,
                    "elastic decision threshold as a calibrated score (-10 log10 FMR), default 40")
        ->check(CLI::Range(0.0, kElasticMaxScore));
    add_view_option(cmd, options->view);
    cmd->callback([options, &exit_code] { exit_code = run_eval(*options); });
}

}  // namespace ridgewise::cli
