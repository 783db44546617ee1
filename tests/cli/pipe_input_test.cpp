/*
 * Runs each command that reads a print with its inputs given as bash process substitutions, so
 * each input arrives as a pipe that can be read only once. The fixture synthesises one finger's
 * two impressions and makes a template file from the first. The cases then feed those files
 * through pipes. Each run must exit 0 and print valid JSON.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/run_cli.h"

namespace ridgewise {
namespace {

using testing::run_cli;
using testing::shell_quote;
using testing::slurp;

class PipeInput : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir_ = std::filesystem::path(::testing::TempDir()) / ("pipe-input-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        const auto run = run_cli({"synth", "--out", dir_.string(), "--fingers", "1", "--impressions", "2",
                                  "--seed", "6", "--size", "240x260"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ASSERT_EQ(run_cli({"template", path("101_1.bmp"), "-o", path("101_1.rwt")}).exit_code, 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    static std::string path(const std::string& name) { return (dir_ / name).string(); }
    static inline std::filesystem::path dir_;
};

// The tool run by bash with arguments where "<NAME" stands for `<(cat NAME)`:
// a pipe, which can be read only once.
testing::CliRun run_with_pipes(const std::vector<std::string>& args, const std::filesystem::path& dir)
{
    // std::system runs /bin/sh, which need not support <(...), so the finished command is handed
    // to bash -c below, quoted once more as a single argument.
    std::string command = shell_quote(RIDGEWISE_CLI_PATH);
    for (const std::string& arg : args) {
        // For example, "<101_1.bmp" becomes <(cat '<dir>/101_1.bmp'), while every other argument
        // is only quoted.
        command += " " + (arg.starts_with("<") ? "<(cat " + shell_quote((dir / arg.substr(1)).string()) + ")"
                                                : shell_quote(arg));
    }
    const auto out = dir / "run.out";
    const auto err = dir / "run.err";
    command += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    const int status = std::system(("bash -c " + shell_quote(command)).c_str());
    // run.out and run.err in dir are overwritten by each call. An exit code of -1 marks a shell
    // that did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

// Each input is read once, so a print given through a pipe works as a file does.
TEST_F(PipeInput, EveryCommandReadsAPrintThroughAPipe)
{
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    // Order matters: enroll creates g.db with id "a" before identify searches it.
    const std::vector<Case> cases{
        {"template", {"template", "<101_1.bmp"}},
        {"extract", {"extract", "<101_1.bmp"}},
        {"info", {"info", "<101_1.bmp"}},
        {"verify images", {"verify", "<101_1.bmp", "<101_2.bmp"}},
        {"verify template file", {"verify", "<101_1.rwt", path("101_2.bmp")}},
        {"enroll", {"enroll", "--db", path("g.db"), "--id", "a", "<101_1.bmp"}},
        {"identify", {"identify", "--db", path("g.db"), "<101_2.bmp"}},
    };
    for (const Case& c : cases) {
        const auto run = run_with_pipes(c.args, dir_);
        EXPECT_EQ(run.exit_code, 0) << c.name << ": " << run.err;
        EXPECT_TRUE(nlohmann::json::accept(run.out)) << c.name << ": " << run.out;
    }
}

}  // namespace
}  // namespace ridgewise
