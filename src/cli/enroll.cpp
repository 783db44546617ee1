#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/gallery_cli.h"
#include "cli/json_output.h"
#include "cli/print_template.h"
#include "gallery/gallery_db.h"

namespace ridgewise::cli {

namespace {

struct EnrollOptions {
    std::string db;
    std::string id;
    std::string print;
    bool replace = false;
};

int run_enroll(const EnrollOptions& options)
{
    if (!new_id_acceptable(options.id)) return kExitError;
    return run_gallery_command([&] {
        // The print first: a print that cannot be read must not leave a new, empty gallery behind.
        StoredTemplate stored;
        if (!load_print_template(options.print, stored)) return kExitError;
        Gallery gallery(options.db, Gallery::OpenMode::create);
        const EnrollOutcome outcome = gallery.enroll(options.id, stored, options.replace);
        if (outcome == EnrollOutcome::duplicate) {
            std::cerr << options.db << ": \"" << options.id
                      << "\" is already enrolled; --replace replaces its template.\n";
            return kExitError;
        }
        const nlohmann::ordered_json result = {{"db", options.db},
                                               {"id", options.id},
                                               {"print", options.print},
                                               {"count", stored.store.count},
                                               {"replaced", outcome == EnrollOutcome::replaced}};
        std::cout << json_text(result) << '\n';
        return kExitOk;
    });
}

}  // namespace

void add_enroll_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand("enroll",
                                   "Build the template of a print as Enroll does and store it in the gallery "
                                   "under a name (the gallery is made when missing). Prints "
                                   "{\"db\",\"id\",\"print\",\"count\",\"replaced\"} as JSON.");
    auto options = std::make_shared<EnrollOptions>();
    cmd->add_option("--db", options->db, "gallery file (SQLite)")->required();
    cmd->add_option("--id", options->id, "name to enroll the print under")->required();
    cmd->add_option("PRINT", options->print, "bitmap or template file")->required();
    cmd->add_flag("--replace", options->replace, "replace the template already enrolled under the name");
    cmd->callback([options, &exit_code] { exit_code = run_enroll(*options); });
}

}  // namespace ridgewise::cli
