/*
 * Registers the remove subcommand. It checks the name with usable_id, then, inside
 * run_gallery_command, opens an existing gallery and deletes the entry, printing a JSON
 * confirmation on success.
 */
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/gallery_cli.h"
#include "cli/json_output.h"
#include "gallery/gallery_db.h"

namespace ridgewise::cli {

namespace {

struct RemoveOptions {
    std::string db;
    std::string id;
};

int run_remove(const RemoveOptions& options)
{
    // An unusable --id is rejected before the gallery file is opened.
    if (!usable_id(options.id)) return kExitError;
    return run_gallery_command([&] {
        Gallery gallery(options.db, Gallery::OpenMode::existing);
        // A false from remove is reported as nothing enrolled under that name, with kExitError.
        // Because only success reaches the print, "removed" is always true in the output.
        if (!gallery.remove(options.id)) {
            std::cerr << options.db << ": nothing is enrolled as \"" << options.id << "\".\n";
            return kExitError;
        }
        const nlohmann::ordered_json result = {{"db", options.db}, {"id", options.id}, {"removed", true}};
        std::cout << json_text(result) << '\n';
        return kExitOk;
    });
}

}  // namespace

void add_remove_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand("remove",
                                   "Remove the template enrolled under a name from the gallery. Prints "
                                   "{\"db\",\"id\",\"removed\"} as JSON.");
    auto options = std::make_shared<RemoveOptions>();
    cmd->add_option("--db", options->db, "gallery file (SQLite)")->required();
    cmd->add_option("--id", options->id, "name to remove")->required();
    cmd->callback([options, &exit_code] { exit_code = run_remove(*options); });
}

}  // namespace ridgewise::cli
