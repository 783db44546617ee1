// Subcommands of ridgewise-cli, one source file each.
// Exit codes: 0 success (or verified), 1 not verified, 2 error.
#pragma once

#include <CLI/CLI.hpp>

namespace ridgewise::cli {

constexpr int kExitOk = 0;
constexpr int kExitNotVerified = 1;
constexpr int kExitError = 2;

// Each adds its subcommand to the app; the callback stores its exit code in `exit_code`.
void add_info_command(CLI::App& app, int& exit_code);
void add_extract_command(CLI::App& app, int& exit_code);
void add_template_command(CLI::App& app, int& exit_code);
void add_verify_command(CLI::App& app, int& exit_code);
void add_synth_command(CLI::App& app, int& exit_code);
void add_eval_minutiae_command(CLI::App& app, int& exit_code);
void add_eval_command(CLI::App& app, int& exit_code);
void add_enroll_command(CLI::App& app, int& exit_code);
void add_identify_command(CLI::App& app, int& exit_code);
void add_list_command(CLI::App& app, int& exit_code);
void add_remove_command(CLI::App& app, int& exit_code);
void add_minutiae_agreement_command(CLI::App& app, int& exit_code);
void add_gallery_command(CLI::App& app, int& exit_code);

}  // namespace ridgewise::cli
