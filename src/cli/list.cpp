/*
 * Registers the list subcommand. It opens an existing gallery, collects one JSON entry per stored
 * template in the order for_each visits them, and prints them with the gallery path as one JSON
 * object. The whole body runs through run_gallery_command, which supplies the exit code it
 * returns.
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

int run_list(const std::string& db)
{
    return run_gallery_command([&] {
        Gallery gallery(db, Gallery::OpenMode::existing);
        // An explicit empty array makes an empty gallery print "templates": [] rather than null.
        nlohmann::ordered_json templates = nlohmann::ordered_json::array();
        // Each entry carries the name plus minutiae_count and matchers_field derived from the
        // stored template. The callback only appends, so the output mirrors the gallery's
        // iteration order.
        gallery.for_each([&](const std::string& id, const StoredTemplate& stored) {
            templates.push_back({{"id", id},
                                 {"count", minutiae_count(stored)},
                                 {"width", stored.width},
                                 {"height", stored.height},
                                 {"matchers", matchers_field(stored)}});
        });
        const nlohmann::ordered_json result = {{"db", db}, {"templates", templates}};
        std::cout << json_text(result) << '\n';
        return kExitOk;
    });
}

}  // namespace

void add_list_command(CLI::App& app, int& exit_code)
{
    auto* cmd =
        app.add_subcommand("list",
                           "List the gallery's enrolled templates by name. Prints {\"db\",\"templates\":"
                           "[{\"id\",\"count\",\"width\",\"height\",\"matchers\"}]} as JSON, "
                           "\"matchers\" naming those that can compare the template.");
    // A shared_ptr keeps the --db string alive from parse time until the callback runs.
    auto db = std::make_shared<std::string>();
    cmd->add_option("--db", *db, "gallery file (SQLite)")->required();
    cmd->callback([db, &exit_code] { exit_code = run_list(*db); });
}

}  // namespace ridgewise::cli
