#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include <unistd.h>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "eval/evaluation.h"
#include "eval/evaluation_plot.h"
#include "eval/evaluation_report.h"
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
    const auto report = evaluation_report({options.dir, options.impostors, eval_options.threads}, set, eval);

    if (scores_out.is_open()) {
        write_evaluation_scores(scores_out, set, eval);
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
    write_evaluation_summary(std::cerr, report);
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
