/*
 * Runs the CLI's eval command end to end on a small synthetic print set and checks its JSON
 * report, its score file, its plot and its refusals. The set of three fingers with three
 * impressions each is built lazily by a function-local static, so synth runs once per test process
 * and both tests share it. The first test checks the counts of the "all" impostor protocol and
 * then compares its genuine rows with a single-threaded run under the default protocol. The second
 * test checks that each bad argument exits with 2, prints nothing on stdout and creates nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include <unistd.h>

#include "cli/run_cli.h"

namespace ridgewise {
namespace {

namespace fs = std::filesystem;
using testing::run_cli;
using testing::slurp;

// ctest runs every test in a process of its own, side by side: each process
// keeps its files apart.
fs::path scratch(const std::string& name)
{
    // The process id keeps test processes that run side by side from sharing, or removing, each
    // other's directories; remove_all on this path then clears only leftovers of the same name and
    // pid.
    return fs::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
}

// Three synthetic fingers of three impressions, made once for all the tests.
const fs::path& synthetic_set()
{
    // The lambda runs only on the first call; a failed synth is reported through EXPECT rather
    // than ASSERT, so each test still goes on and fails on its own checks.
    static const fs::path dir = [] {
        const fs::path d = scratch("ridgewise-eval-cli-set");
        fs::remove_all(d);
        const auto made = run_cli({"synth", "--out", d.string(), "--fingers", "3", "--impressions", "3",
                                   "--seed", "4", "--size", "160x170"});
        EXPECT_EQ(made.exit_code, 0) << made.err;
        return d;
    }();
    return dir;
}

TEST(EvalCommand, ReportsScoresFileAndPlot)
{
    const fs::path out = scratch("ridgewise-eval-cli-out");
    fs::remove_all(out);
    fs::create_directories(out);
    const auto run =
        run_cli({"eval", synthetic_set().string(), "--impostors", "all", "--threads", "2", "--scores",
                 (out / "scores.tsv").string(), "--plot", (out / "plot.svg").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report.at("impostors"), "all");
    // Nine images are three fingers times three impressions; three impression pairs per finger
    // give 9 genuine comparisons, and three pairs of different fingers times 3x3 impressions give
    // 27 impostor comparisons under "all".
    EXPECT_EQ(report.at("images"), 9);
    EXPECT_EQ(report.at("fingers"), 3);
    EXPECT_EQ(report.at("genuine_comparisons"), 9);
    EXPECT_EQ(report.at("impostor_comparisons"), 27);
    EXPECT_EQ(report.at("threshold"), 6);
    EXPECT_EQ(report.at("threads"), 2);
    for (const char* key :
         {"eer", "fmr100", "fmr1000", "zero_fmr", "fnmr_at_threshold", "fmr_at_threshold"}) {
        const double rate = report.at(key).get<double>();
        EXPECT_TRUE(rate >= 0.0 && rate <= 1.0) << key;
    }
    EXPECT_GT(report.at("peak_memory_mib").get<double>(), 0.0);
    EXPECT_NE(run.err.find("every pair of different fingers"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("EER "), std::string::npos) << run.err;

    const std::string scores = slurp(out / "scores.tsv");
    EXPECT_EQ(scores.rfind("enrolled\ttested\tkind\tscore\tstatus\n101_1.bmp\t101_2.bmp\tgenuine\t", 0), 0u)
        << scores;
    // One header line plus one row per comparison: 1 + 9 + 27 newlines.
    EXPECT_EQ(std::count(scores.begin(), scores.end(), '\n'), 1 + 9 + 27);
    EXPECT_NE(scores.find("101_1.bmp\t102_1.bmp\timpostor\t"), std::string::npos);
    const std::string svg = slurp(out / "plot.svg");
    EXPECT_NE(svg.find("DET curve"), std::string::npos);
    // The last seven bytes are the closing tag and its newline, so the plot was written to its
    // end.
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");

    // The competition protocol on the same set, single-threaded: same genuine scores.
    const auto first = run_cli(
        {"eval", synthetic_set().string(), "--threads", "1", "--scores", (out / "first.tsv").string()});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    // Without --impostors all, each of the three pairs of different fingers gives one impostor
    // comparison.
    EXPECT_EQ(nlohmann::json::parse(first.out).at("impostor_comparisons"), 3);
    const std::string first_scores = slurp(out / "first.tsv");
    // The prefix up to the first "impostor" holds the header, every genuine row and the names of
    // the first impostor row, so neither the thread count nor the impostor protocol may change a
    // genuine score.
    EXPECT_EQ(first_scores.substr(0, first_scores.find("impostor")),
              scores.substr(0, scores.find("impostor")));
}

TEST(EvalCommand, BadInputIsRefusedBeforeAnyWork)
{
    const fs::path out = scratch("ridgewise-eval-cli-bad");
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string set = synthetic_set().string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case must be refused with exit 2 and an empty stdout, its stderr holding the listed
    // message.
    for (const Case& c : std::vector<Case>{
             {{"eval", (out / "none").string()}, "Not a directory: " + (out / "none").string()},
             {{"eval", out.string()}, "No prints named FINGER_IMPRESSION"},
             {{"eval", set, "--scores", (out / "no/such/dir/s.tsv").string()}, "Cannot write to "},
             {{"eval", set, "--plot", (out / "no/such/dir/p.svg").string()}, "Cannot write to "},
             {{"eval", set, "--impostors", "some"}, "--impostors"},
             {{"eval", set, "--threads", "0"}, "--threads"},
         }) {
        const auto run = run_cli(c.args);
        EXPECT_EQ(run.exit_code, 2) << c.args.back();
        EXPECT_EQ(run.out, "") << c.args.back();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The "Cannot write to" cases must not create the missing parent directories.
    EXPECT_FALSE(fs::exists(out / "no"));
}

}  // namespace
}  // namespace ridgewise
