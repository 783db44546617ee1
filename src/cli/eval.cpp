#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "eval/evaluation.h"
#include "eval/evaluation_plot.h"
#include "eval/parallel.h"
#include "match/match_score.h"

namespace ridgewise::cli {

namespace {

struct EvalOptions {
    std::string dir;
    std::string impostors = "first";
    int threads = 0;
    std::string scores;
    std::string plot;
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
                                   int threads)
{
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
        {"eer_threshold", r.eer.threshold},
        {"eer_interval", {r.eer.low, r.eer.high}},
        {"fmr100", r.fmr100},
        {"fmr1000", r.fmr1000},
        {"zero_fmr", r.zero_fmr},
        {"threshold", r.at_threshold.threshold},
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
    std::cerr << "EER " << pct("eer") << " (at score " << fixed(j.at("eer_threshold").get<double>(), 2)
              << "; between " << percent(j["eer_interval"][0].get<double>()) << " and "
              << percent(j["eer_interval"][1].get<double>()) << ")   FMR100 " << pct("fmr100")
              << "   FMR1000 " << pct("fmr1000") << "   ZeroFMR " << pct("zero_fmr") << '\n';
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

void write_scores(std::ostream& out, const ImageSet& set, const Evaluation& eval)
{
    out << "enrolled\ttested\tkind\tscore\tstatus\n";
    for (const ComparisonOutcome& c : eval.comparisons) {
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

int run_eval(const EvalOptions& options)
{
    ImageSet set;
    if (const std::string error = list_image_set(options.dir, set); !error.empty()) {
        std::cerr << error << '\n';
        return kExitError;
    }
    std::ofstream scores_out, plot_out;
    if (!open_output(options.scores, scores_out) || !open_output(options.plot, plot_out)) return kExitError;

    EvaluationOptions eval_options;
    eval_options.protocol =
        options.impostors == "all" ? ImpostorProtocol::all_pairs : ImpostorProtocol::first_impressions;
    eval_options.threads = options.threads > 0 ? options.threads : default_thread_count();
    eval_options.threshold = kVerificationThreshold;
    ProgressLine progress;
    eval_options.progress = [&progress](std::string_view stage, std::size_t done, std::size_t total) {
        progress.update(stage, done, total);
    };
    const Evaluation eval = run_evaluation(set, pipeline_extractor(), eval_options);
    const auto report = report_json(options, set, eval, eval_options.threads);

    if (scores_out.is_open()) {
        write_scores(scores_out, set, eval);
        if (!scores_out.flush()) {
            std::cerr << "Cannot write to " << options.scores << '\n';
            return kExitError;
        }
    }
    if (plot_out.is_open()) {
        std::vector<int> genuine, impostor;
        for (const ComparisonOutcome& c : eval.comparisons)
            (c.pair.genuine ? genuine : impostor).push_back(c.score);
        PlotData data{genuine, impostor, &eval.rates, kVerificationThreshold,
                      "Ridgewise on " + options.dir + " (" + std::to_string(set.images.size()) + " images, " +
                          (options.impostors == "all" ? "all impostor pairs" : "competition protocol") + ")"};
        plot_out << evaluation_plot_svg(data);
        if (!plot_out.flush()) {
            std::cerr << "Cannot write to " << options.plot << '\n';
            return kExitError;
        }
    }
    std::cout << json_text(report, 2) << '\n';
    print_summary(report);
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
    cmd->add_option("--plot", options->plot, "write score distributions and the DET curve as SVG");
    cmd->callback([options, &exit_code] { exit_code = run_eval(*options); });
}

}  // namespace ridgewise::cli
