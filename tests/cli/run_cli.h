// Runs the built ridgewise-cli with arguments and captures what it says.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace ridgewise::testing {

struct CliRun {
    // Stays -1 when the shell did not exit normally.
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Wraps the argument in single quotes for the shell and turns each embedded quote into '\''
// (close, escaped quote, reopen). For example, it's becomes 'it'\''s'.
inline std::string shell_quote(const std::string& arg)
{
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string slurp(const std::filesystem::path& path)
{
    // Reads the whole file as bytes. A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline CliRun run_cli(const std::vector<std::string>& args)
{
    // The process id plus this counter gives every call its own pair of output files, even when
    // test processes run side by side.
    static int runs = 0;
    const auto base = std::filesystem::temp_directory_path() /
                      ("ridgewise-cli-" + std::to_string(::getpid()) + "-" + std::to_string(runs++));
    const auto out_path = base.string() + ".out";
    const auto err_path = base.string() + ".err";
    std::string command = shell_quote(RIDGEWISE_CLI_PATH);
    for (const std::string& arg : args) command += " " + shell_quote(arg);
    command += " >" + shell_quote(out_path) + " 2>" + shell_quote(err_path);
    const int status = std::system(command.c_str());
    CliRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    // Both capture files are removed after reading, so repeated runs do not pile up in the
    // temporary directory.
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return run;
}

}  // namespace ridgewise::testing
