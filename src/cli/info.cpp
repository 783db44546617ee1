#include "cli/commands.h"

#include <iostream>

namespace ridgewise::cli {

// Placeholder until the bitmap loader lands.
void add_info_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand("info", "Print the sizes of a bitmap file as JSON");
    auto path = std::make_shared<std::string>();
    cmd->add_option("IMAGE", *path, "8-bit bitmap file")->required();
    cmd->callback([path, &exit_code] {
        std::cerr << "not yet available\n";
        exit_code = kExitError;
    });
}

}  // namespace ridgewise::cli
