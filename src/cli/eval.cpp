#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/eval_records.h"
#include "cli/json_output.h"
#include "cli/record_input.h"
#include "elastic/calibration.h"
#include "eval/det_comparison_plot.h"
#include "eval/evaluation.h"
#include "eval/evaluation_plot.h"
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

double peak_memory_mib()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

std::string percent(double fraction)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f %%", fraction * 100.0);
    return buffer;
}

std::string fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// One self-overwriting line on a terminal, at most ten updates a second.
class ProgressLine {
  public:
    ProgressLine() : on_(::isatty(STDERR_FILENO) == 1) {}

    void update(std::string_view stage, std::size_t done, std::size_t total)
    {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        if (done != total && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        std::cerr << '\r' << (stage == "extract" ? "extracting templates " : "comparing ") << done << '/'
                  << total << "   " << (done == total ? "\n" : "") << std::flush;
    }

  private:
    bool on_;
    std::chrono::steady_clock::time_point last_{};
};

nlohmann::ordered_json report_json(const EvalOptions& options, const ImageSet& set, const Evaluation& eval,
                                   int threads, MatcherKind matcher)
{
    // Elastic scores are rated in hundredths; the report speaks calibrated scores.
    const double unit = matcher == MatcherKind::elastic ? kElasticRateScale : 1.0;
    std::set<std::string> fingers;
    std::vector<double> extract_ms, extract_cpu_ms, match_us, match_cpu_us, minutiae;
    nlohmann::ordered_json failures = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < set.images.size(); ++i) {
        fingers.insert(set.images[i].finger);
        const ImageOutcome& image = eval.images[i];
        extract_ms.push_back(image.extract_ms);
        extract_cpu_ms.push_back(image.extract_cpu_ms);
        if (image.enrolled)
            minutiae.push_back(image.minutiae);
        else
            failures.push_back({{"file", set.images[i].name}, {"error", image.error}});
    }
    for (const ComparisonOutcome& c : eval.comparisons)
        if (!c.failed) {
            match_us.push_back(c.match_us);
            match_cpu_us.push_back(c.match_cpu_us);
        }
    const Spread extraction = spread_of(extract_ms), extraction_cpu = spread_of(extract_cpu_ms),
                 comparison = spread_of(match_us), comparison_cpu = spread_of(match_cpu_us),
                 template_size = spread_of(minutiae);
    const ErrorRates& r = eval.rates;
    const double compared = static_cast<double>(match_us.size());
    return {
        {"matcher", matcher_name(matcher)},
        {"directory", options.dir},
        {"impostors", options.impostors},
        {"images", set.images.size()},
        {"fingers", fingers.size()},
        {"ignored_files", set.ignored_files},
        {"failed_to_enrol", eval.failed_to_enrol},
        {"failures", failures},
        {"minutiae", {{"mean", template_size.mean}, {"median", template_size.median}}},
        {"genuine_comparisons", eval.genuine},
        {"impostor_comparisons", eval.impostor},
        {"failed_comparisons", eval.failed_comparisons},
        {"eer", r.eer.rate},
        {"eer_threshold", r.eer.threshold / unit},
        {"eer_interval", {r.eer.low, r.eer.high}},
        {"eer_fvc2000", (r.eer.low + r.eer.high) / 2.0},
        {"fmr100", r.fmr100},
        {"fmr1000", r.fmr1000},
        {"zero_fmr", r.zero_fmr},
        {"threshold", r.at_threshold.threshold / unit},
        {"fnmr_at_threshold", r.at_threshold.fnmr},
        {"fmr_at_threshold", r.at_threshold.fmr},
        {"extraction_ms", {{"mean", extraction.mean}, {"median", extraction.median}}},
        {"extraction_cpu_ms", {{"mean", extraction_cpu.mean}, {"median", extraction_cpu.median}}},
        {"comparison_us", {{"mean", comparison.mean}, {"median", comparison.median}}},
        {"comparison_cpu_us", {{"mean", comparison_cpu.mean}, {"median", comparison_cpu.median}}},
        {"comparisons_per_second", eval.compare_seconds > 0 ? compared / eval.compare_seconds : 0.0},
        {"threads", threads},
        {"wall_seconds", {{"extract", eval.extract_seconds}, {"compare", eval.compare_seconds}}},
        {"peak_memory_mib", peak_memory_mib()},
    };
}

void print_summary(const nlohmann::ordered_json& j)
{
    const auto pct = [&j](const char* key) { return percent(j.at(key).get<double>()); };
    std::cerr << "Evaluation of " << j.at("directory").get<std::string>() << ": " << j.at("images")
              << " images of " << j.at("fingers") << " fingers, impostors: "
              << (j.at("impostors") == "all" ? "every pair of different fingers"
                                             : "first impressions (competition protocol)")
              << '\n';
    std::cerr << "Failed to enrol: " << j.at("failed_to_enrol") << " of " << j.at("images")
              << "; minutiae per template: mean " << fixed(j["minutiae"]["mean"].get<double>(), 1)
              << ", median " << fixed(j["minutiae"]["median"].get<double>(), 1) << '\n';
    for (const auto& f : j.at("failures"))
        std::cerr << "  " << f.at("file").get<std::string>() << ": " << f.at("error").get<std::string>()
                  << '\n';
    std::cerr << "Comparisons: " << j.at("genuine_comparisons") << " genuine, "
              << j.at("impostor_comparisons") << " impostor\n";
    std::cerr << "Matcher: " << j.at("matcher").get<std::string>() << '\n';
    std::cerr << "EER " << pct("eer") << " (at score " << fixed(j.at("eer_threshold").get<double>(), 2)
              << "; between " << percent(j["eer_interval"][0].get<double>()) << " and "
              << percent(j["eer_interval"][1].get<double>()) << "; FVC-2000 EER, their middle, "
              << pct("eer_fvc2000") << ")   FMR100 " << pct("fmr100") << "   FMR1000 " << pct("fmr1000")
              << "   ZeroFMR " << pct("zero_fmr") << '\n';
    const auto impostors = j.at("impostor_comparisons").get<std::size_t>();
    if (impostors < 1000)
        std::cerr << "  (" << impostors << " impostor comparisons: FMR"
                  << (impostors < 100 ? "100 and FMR1000 cannot" : "1000 cannot")
                  << " go below ZeroFMR; --impostors all measures low FMR better)\n";
    std::cerr << "At threshold " << j.at("threshold") << ": FNMR " << pct("fnmr_at_threshold") << ", FMR "
              << pct("fmr_at_threshold") << '\n';
    const auto spread = [&j](const char* key, int decimals) {
        return "mean " + fixed(j[key]["mean"].get<double>(), decimals) + ", median " +
               fixed(j[key]["median"].get<double>(), decimals);
    };
    std::cerr << "Extraction per image (ms): " << spread("extraction_ms", 2) << "; CPU "
              << spread("extraction_cpu_ms", 2) << '\n';
    std::cerr << "Comparison per pair (us): " << spread("comparison_us", 1) << "; CPU "
              << spread("comparison_cpu_us", 1) << '\n';
    std::cerr << "Throughput: " << fixed(j.at("comparisons_per_second").get<double>(), 0)
              << " comparisons/s on " << j.at("threads") << " threads\n";
    std::cerr << "Peak memory: " << fixed(j.at("peak_memory_mib").get<double>(), 1) << " MiB\n";
}

void write_scores(std::ostream& out, const ImageSet& set, const Evaluation& eval, std::string_view matcher)
{
    if (matcher.empty()) out << "enrolled\ttested\tkind\tscore\tstatus\n";
    for (const ComparisonOutcome& c : eval.comparisons) {
        if (!matcher.empty()) out << matcher << '\t';
        out << set.images[c.pair.enrolled].name << '\t' << set.images[c.pair.tested].name << '\t'
            << (c.pair.genuine ? "genuine" : "impostor") << '\t' << c.score << '\t'
            << (c.failed ? "failed to enrol" : "ok") << '\n';
    }
}

// Opened before the run, so that a path that cannot be written costs no
// evaluation time.
bool open_output(const std::string& path, std::ofstream& out)
{
    if (path.empty()) return true;
    out.open(path, std::ios::binary | std::ios::trunc);
    if (out) return true;
    std::cerr << "Cannot write to " << path << '\n';
    return false;
}

// Minutiae records carry no ridge counts: only the elastic matcher scores them.
int run_eval_of_records(const EvalOptions& options, const ImageSet& set)
{
    if (!options.plot.empty()) {
        std::cerr << "--plot is drawn for images only.\n";
        return kExitError;
    }
    return run_record_eval(
        {options.dir, options.impostors, options.matcher == "all" ? "elastic" : options.matcher, options.view,
         options.threads > 0 ? options.threads : default_thread_count(), options.scores},
        set);
}

// Every matcher of the run reads the same extraction: each image is turned
// into its templates once.
TemplateExtractor extracting_once(TemplateExtractor extract)
{
    auto kept = std::make_shared<std::map<std::string, ExtractedPrint>>();
    auto guard = std::make_shared<std::mutex>();
    return [extract = std::move(extract), kept, guard](const std::string& path) {
        {
            std::lock_guard lock(*guard);
            if (auto found = kept->find(path); found != kept->end()) return found->second;
        }
        ExtractedPrint print = extract(path);
        std::lock_guard lock(*guard);
        return kept->emplace(path, std::move(print)).first->second;
    };
}

std::string plot_title(const EvalOptions& options, const ImageSet& set)
{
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
    if (!records) return kExitError;
    if (*records) return run_eval_of_records(options, set);
    std::ofstream scores_out, plot_out;
    if (!open_output(options.scores, scores_out) || !open_output(options.plot, plot_out)) return kExitError;

    std::vector<MatcherKind> matchers;
    if (options.matcher == "all")
        matchers = {MatcherKind::neighbour, MatcherKind::elastic};
    else
        matchers = {parse_matcher_name(options.matcher).value_or(MatcherKind::neighbour)};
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
        eval_options.threshold =
            matcher == MatcherKind::elastic
                ? static_cast<int>(std::lround(options.elastic_threshold * kElasticRateScale))
                : kVerificationThreshold;
        evals.push_back(run_evaluation(set, extract, eval_options));
        reports.push_back(report_json(options, set, evals.back(), eval_options.threads, matcher));
        if (scores_out.is_open())
            write_scores(scores_out, set, evals.back(), side_by_side ? matcher_name(matcher) : "");
    }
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
        nlohmann::ordered_json all = nlohmann::ordered_json::object();
        for (std::size_t k = 0; k < matchers.size(); ++k)
            all[std::string(matcher_name(matchers[k]))] = reports[k];
        std::cout << json_text(nlohmann::ordered_json{{"directory", options.dir}, {"matchers", all}}, 2)
                  << '\n';
    } else {
        std::cout << json_text(reports.front(), 2) << '\n';
    }
    for (const auto& report : reports) print_summary(report);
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
    cmd->add_option("--threshold", options->elastic_threshold,
                    "elastic decision threshold as a calibrated score (-10 log10 FMR), default 40")
        ->check(CLI::Range(0.0, kElasticMaxScore));
    add_view_option(cmd, options->view);
    cmd->callback([options, &exit_code] { exit_code = run_eval(*options); });
}

}  // namespace ridgewise::cli
