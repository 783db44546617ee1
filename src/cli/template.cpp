/*
 * Adds a "template" subcommand that enrolls one bitmap through a Session driven by a CliUi and
 * prints the resulting neighbour template as JSON on stdout. If an output path is given, it also
 * writes the template, together with the image width, height and elastic part, to a file.
 * add_template_command registers the options and a callback, and the value run_template returns
 * becomes the program's exit code.
 */
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "cli/cli_ui.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "gallery/template_file.h"
#include "workflow/dispatch.h"
#include "workflow/session.h"

namespace ridgewise::cli {

namespace {

// Reads only the first store.count entries, in stored order, so the JSON lists them in the same
// order as the store.
nlohmann::ordered_json template_json(const NeighbourTemplate& store)
{
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (int i = 0; i < store.count; ++i) {
        const TemplateEntry& e = store.entries[static_cast<std::size_t>(i)];
        entries.push_back({{"x", e.x},
                           {"y", e.y},
                           {"direction", e.direction},
                           {"type", e.type},
                           {"neighbours", e.neighbours},
                           {"ridge_counts", e.ridge_counts}});
    }
    return entries;
}

int run_template(const std::string& image, const std::string& output)
{
    CliUi ui;
    Session session(ui);
    ui.paths = {image};
    bool enrolled = false;
    // Enrolling has failed when run_command returns false or when on_enroll returns false; either
    // way the session's failure is printed and nothing goes to stdout.
    if (!run_command(ui, [&] { enrolled = session.on_enroll(); }) || !enrolled) {
        ui.print_failure(session);
        return kExitError;
    }
    // An empty path means -o was not given. A non-empty error string from the write goes to stderr
    // and ends the run before any JSON is printed.
    if (!output.empty()) {
        const StoredTemplate stored{session.tested_store(), session.record().width, session.record().height,
                                    session.tested_elastic()};
        if (std::string error = write_template_file(output, stored); !error.empty()) {
            std::cerr << error << '\n';
            return kExitError;
        }
    }
    const nlohmann::ordered_json result = {{"image", image},
                                           {"count", session.tested_store().count},
                                           {"entries", template_json(session.tested_store())}};
    std::cout << json_text(result) << '\n';
    return kExitOk;
}

}  // namespace

void add_template_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand("template",
                                   "Build the neighbour template of a bitmap as Enroll does and print it as "
                                   "JSON: entries of x, y, direction, type, neighbours and ridge_counts.");
    // The shared strings outlive this function: CLI11 writes into them when it parses, and the
    // callback reads them later.
    auto image = std::make_shared<std::string>();
    auto output = std::make_shared<std::string>();
    cmd->add_option("IMAGE", *image, "8-bit bitmap file")->required();
    cmd->add_option("-o,--output", *output,
                    "also write the template to this file (Ridgewise template format)");
    cmd->callback([image, output, &exit_code] { exit_code = run_template(*image, *output); });
}

}  // namespace ridgewise::cli
