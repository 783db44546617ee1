/*
 * Builds one CLI::App and lets each add_*_command register its subcommand, all writing into the
 * same exit_code. It then parses, which runs the chosen subcommand's callback inside parse. main
 * returns the callback's exit_code only when parse finishes without throwing; every exception maps
 * to an error code.
 */
#include "cli/commands.h"

#include <exception>
#include <iostream>
#include <new>

int main(int argc, char** argv)
{
    CLI::App app{
        "Ridgewise: fingerprint minutiae extraction, templates and matching.\n"
        "JSON results go to stdout, messages to stderr. Exit codes: 0 success or verified, "
        "1 not verified, 2 error."};
    // Exactly one subcommand must be given; none or several is a parse error and ends in the catch
    // below.
    app.require_subcommand(1);
    // Starts at success, and each subcommand callback overwrites it with its own result.
    int exit_code = ridgewise::cli::kExitOk;
    ridgewise::cli::add_info_command(app, exit_code);
    ridgewise::cli::add_extract_command(app, exit_code);
    ridgewise::cli::add_template_command(app, exit_code);
    ridgewise::cli::add_verify_command(app, exit_code);
    ridgewise::cli::add_synth_command(app, exit_code);
    ridgewise::cli::add_eval_minutiae_command(app, exit_code);
    ridgewise::cli::add_eval_command(app, exit_code);
    ridgewise::cli::add_enroll_command(app, exit_code);
    ridgewise::cli::add_identify_command(app, exit_code);
    ridgewise::cli::add_list_command(app, exit_code);
    ridgewise::cli::add_remove_command(app, exit_code);
    // The subcommands run inside parse: nothing they throw may end the process
    // with an abort, and none counts as success.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints help or the parse message and returns CLI11's code. Help or version
        // gives 0 and stays 0; any other parse error becomes kExitError, so callers see the
        // documented 2.
        const int rc = app.exit(e);
        return rc == 0 ? 0 : ridgewise::cli::kExitError;
    } catch (const std::bad_alloc&) {
        std::cerr << "Out of memory.\n";
        return ridgewise::cli::kExitError;
    } catch (const std::exception& e) {
        std::cerr << "ridgewise-cli: " << e.what() << '\n';
        return ridgewise::cli::kExitError;
    } catch (...) {
        std::cerr << "ridgewise-cli: the command failed.\n";
        return ridgewise::cli::kExitError;
    }
    return exit_code;
}
