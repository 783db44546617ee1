#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "cli/cli_ui.h"
#include "cli/commands.h"
#include "workflow/dispatch.h"
#include "workflow/session.h"

namespace ridgewise::cli {

namespace {

struct VerifyOptions {
    std::string enrolled;
    std::string tested;
};

int run_verify(const VerifyOptions& options)
{
    CliUi ui;
    Session session(ui);
    ui.paths = {options.enrolled, options.tested};
    bool enrolled = false;
    bool verified = false;
    if (!run_command(ui, [&] { enrolled = session.on_enroll(); }) || !enrolled ||
        !run_command(ui, [&] { verified = session.on_verify(); }) || !verified) {
        ui.print_messages();
        return kExitError;
    }
    std::cerr << ui.messages.back() << '\n';

    const int score = session.match_score();
    const nlohmann::ordered_json result = {{"enrolled", options.enrolled},
                                           {"tested", options.tested},
                                           {"score", score},
                                           {"verified", is_verified(score)}};
    std::cout << result.dump() << '\n';
    return is_verified(score) ? kExitOk : kExitNotVerified;
}

}  // namespace

void add_verify_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand(
        "verify",
        "Enroll the first bitmap, then verify the second against it, exactly as the window does. "
        "Prints {\"enrolled\",\"tested\",\"score\",\"verified\"} as JSON and the result text on "
        "stderr. Exit 0 verified, 1 not verified, 2 error.");
    auto options = std::make_shared<VerifyOptions>();
    cmd->add_option("ENROLLED", options->enrolled, "bitmap to enroll")->required();
    cmd->add_option("TESTED", options->tested, "bitmap to verify against the enrolled one")->required();
    cmd->callback([options, &exit_code] { exit_code = run_verify(*options); });
}

}  // namespace ridgewise::cli
