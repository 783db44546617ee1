/*
 * Adds the enroll subcommand, which reads one print, stores its template in a gallery file under a
 * name and prints one JSON line describing what was stored. The CLI11 callback hands the parsed
 * options to run_enroll. run_enroll checks the name, loads the template through load_enrolled, and
 * only then opens or creates the gallery and enrolls the template. A bitmap or template file
 * yields whatever load_print_template fills in, while a minutiae record fills only the elastic
 * template; the stderr notice and the "matchers" field both follow from that.
 */
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/gallery_cli.h"
#include "cli/json_output.h"
#include "cli/print_template.h"
#include "cli/record_input.h"
#include "gallery/gallery_db.h"

namespace ridgewise::cli {

namespace {

// Filled by CLI11 from the command line; view defaults to 1 and is only passed on when PRINT turns
// out to be a minutiae record.
struct EnrollOptions {
    std::string db;
    std::string id;
    std::string print;
    bool replace = false;
    int view = 1;
};

// A finger minutiae record gives the elastic template alone.
bool load_enrolled(const EnrollOptions& options, StoredTemplate& out)
{
    OpenedInput input = open_input(options.print);
    // Anything but a record goes to load_print_template with the opened input, so the path is not
    // opened a second time.
    if (!input.is_record) return load_print_template(input, out);
    ElasticTemplate& elastic = out.elastic.emplace();
    if (!load_elastic_print(input, options.view, elastic)) return false;
    // run_enroll tests this flag to warn that only the elastic matcher can use the entry; the
    // stored size is copied from the record's elastic template.
    out.has_neighbour = false;
    out.width = elastic.width;
    out.height = elastic.height;
    return true;
}

int run_enroll(const EnrollOptions& options)
{
    // The name is checked before the print is opened, so a rejected id costs no reading and never
    // reaches the gallery.
    if (!new_id_acceptable(options.id)) return kExitError;
    return run_gallery_command([&] {
        // The print first: a print that cannot be read must not leave a new, empty gallery behind.
        StoredTemplate stored;
        if (!load_enrolled(options, stored)) return kExitError;
        Gallery gallery(options.db, Gallery::OpenMode::create);
        const EnrollOutcome outcome = gallery.enroll(options.id, stored, options.replace);
        // Without --replace, a name that is already taken ends the command with exit code 2 and a
        // hint naming the flag.
        if (outcome == EnrollOutcome::duplicate) {
            std::cerr << options.db << ": \"" << options.id
                      << "\" is already enrolled; --replace replaces its template.\n";
            return kExitError;
        }
        // Only a notice: the enrollment has succeeded, and the command still exits 0.
        if (!stored.has_neighbour) {
            std::cerr
                << "\"" << options.id
                << "\" is enrolled from a finger minutiae record: only --matcher elastic compares it.\n";
        }
        // ordered_json keeps the keys in the order written here, which is the order the
        // subcommand's help text lists; "replaced" is true only when an existing entry was
        // overwritten.
        const nlohmann::ordered_json result = {{"db", options.db},
                                               {"id", options.id},
                                               {"print", options.print},
                                               {"count", minutiae_count(stored)},
                                               {"matchers", matchers_field(stored)},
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
                                   "under a name (the gallery is made when missing). An ISO or ANSI finger "
                                   "minutiae record is enrolled for the elastic matcher alone. Prints "
                                   "{\"db\",\"id\",\"print\",\"count\",\"matchers\",\"replaced\"} as JSON: "
                                   "\"count\" minutiae, \"matchers\" those that can compare the template.");
    // Shared with the callback so that the fields CLI11 writes into outlive this function;
    // exit_code must likewise outlive parsing.
    auto options = std::make_shared<EnrollOptions>();
    cmd->add_option("--db", options->db, "gallery file (SQLite)")->required();
    cmd->add_option("--id", options->id, "name to enroll the print under")->required();
    cmd->add_option("PRINT", options->print, "bitmap, template file or ISO or ANSI minutiae record")
        ->required();
    add_view_option(cmd, options->view);
    cmd->add_flag("--replace", options->replace, "replace the template already enrolled under the name");
    cmd->callback([options, &exit_code] { exit_code = run_enroll(*options); });
}

}  // namespace ridgewise::cli
