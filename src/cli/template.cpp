#include <nlohmann/json.hpp>

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/cli_ui.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/print_template.h"
#include "cli/record_input.h"
#include "detect/find_minutiae.h"
#include "elastic/elastic_template.h"
#include "gallery/template_file.h"
#include "interchange/print_record.h"
#include "interchange/record_codec.h"
#include "interchange/record_file.h"
#include "workflow/dispatch.h"
#include "workflow/session.h"

namespace ridgewise::cli {

namespace {

struct TemplateOptions {
    std::string image;
    std::string output;
    std::string format = "ridgewise";
    std::optional<double> dpi;
    int view = 1;
};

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

const char* kind_name(MinutiaKind kind)
{
    switch (kind) {
        case MinutiaKind::ending:
            return "ending";
        case MinutiaKind::bifurcation:
            return "bifurcation";
        case MinutiaKind::other:
            break;
    }
    return "other";
}

nlohmann::ordered_json record_json(const std::string& image, const MinutiaeRecord& record)
{
    const FingerView& view = record.views.front();
    nlohmann::ordered_json minutiae = nlohmann::ordered_json::array();
    for (const ElasticMinutia& m : view.minutiae) {
        const int code = record_angle_code(m.direction, record.format);
        minutiae.push_back({{"x", std::lround(m.x)},
                            {"y", std::lround(m.y)},
                            {"angle", code},
                            {"degrees", code * (record.format == RecordFormat::ansi ? 2.0 : 360.0 / 256.0)},
                            {"type", kind_name(m.kind)},
                            {"quality", m.quality}});
    }
    return {{"image", image},
            {"format", record.format == RecordFormat::ansi ? "ansi" : "iso"},
            {"width", record.width},
            {"height", record.height},
            {"resolution", {record.x_resolution, record.y_resolution}},
            {"quality", view.quality},
            {"count", view.minutiae.size()},
            {"minutiae", minutiae}};
}

int run_ridgewise_template(const TemplateOptions& options)
{
    CliUi ui;
    Session session(ui);
    ui.paths = {options.image};
    bool enrolled = false;
    if (!run_command(ui, [&] { enrolled = session.on_enroll(); }) || !enrolled) {
        ui.print_failure(session);
        return kExitError;
    }
    if (!options.output.empty()) {
        const StoredTemplate stored{session.tested_store(), session.record().width, session.record().height,
                                    session.tested_elastic()};
        if (std::string error = write_template_file(options.output, stored); !error.empty()) {
            std::cerr << error << '\n';
            return kExitError;
        }
    }
    const nlohmann::ordered_json result = {{"image", options.image},
                                           {"count", session.tested_store().count},
                                           {"entries", template_json(session.tested_store())}};
    std::cout << json_text(result) << '\n';
    return kExitOk;
}

// The record of an image as Enroll sees it, or one view of a record file in another format.
bool make_record(const TemplateOptions& options, RecordFormat format, MinutiaeRecord& record)
{
    OpenedInput input = open_input(options.image);
    if (!input.file) {
        std::cerr << input.error << '\n';
        return false;
    }
    if (input.is_record) {
        if (options.dpi) {
            std::cerr << options.image << " is a finger minutiae record: it states its own resolution, "
                      << "--dpi applies to images.\n";
            return false;
        }
        return load_record_view(*input.file, options.image, options.view, format, record);
    }
    CliUi ui;
    Session session(ui);
    ui.paths = {options.image};
    ui.opened[options.image] = input.file.get();
    bool enrolled = false;
    if (!run_command(ui, [&] { enrolled = session.on_enroll(); }) || !enrolled) {
        ui.print_failure(session);
        return false;
    }
    record = record_of_print(session.record(), *session.detector_outputs(), format, options.dpi);
    return true;
}

int run_record_template(const TemplateOptions& options, RecordFormat format)
{
    MinutiaeRecord record;
    if (!make_record(options, format, record)) return kExitError;
    if (!options.output.empty()) {
        if (std::string error = write_minutiae_record_file(options.output, record); !error.empty()) {
            std::cerr << error << '\n';
            return kExitError;
        }
    }
    std::cout << json_text(record_json(options.image, record)) << '\n';
    return kExitOk;
}

int run_template(const TemplateOptions& options)
{
    if (options.format == "ridgewise") return run_ridgewise_template(options);
    return run_record_template(options, options.format == "ansi" ? RecordFormat::ansi : RecordFormat::iso);
}

}  // namespace

void add_template_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand(
        "template",
        "Build the template of a bitmap as Enroll does and print it as JSON. --format ridgewise (default): "
        "the neighbour template, entries of x, y, direction, type, neighbours and ridge_counts. --format "
        "iso or ansi: a one-view ISO/IEC 19794-2:2005 or ANSI INCITS 378-2004 finger minutiae record of "
        "every "
        "minutia the border filter keeps (the 255 of highest quality when there are more), positions from "
        "the top-left with y downward, the format's angle unit counter-clockwise from +x, a quality from the "
        "block maps; no extended data. IMAGE may also be such a record, written out again in the format "
        "asked (--view picks its view).");
    auto options = std::make_shared<TemplateOptions>();
    cmd->add_option("IMAGE", options->image, "8-bit bitmap file (or, for iso/ansi, a minutiae record)")
        ->required();
    cmd->add_option("-o,--output", options->output, "also write the template to this file");
    cmd->add_option("--format", options->format, "ridgewise (the program's own template file), iso or ansi")
        ->check(CLI::IsMember({"ridgewise", "iso", "ansi"}))
        ->capture_default_str();
    auto* dpi = cmd->add_option("--dpi", options->dpi,
                                "resolution to state in the record (default: the bitmap's own, else 500)")
                    ->check(CLI::Range(10.0, 100000.0));
    auto* view = add_view_option(cmd, options->view);
    cmd->callback([options, dpi, view, &exit_code] {
        if (options->format == "ridgewise" && (dpi->count() > 0 || view->count() > 0)) {
            std::cerr << "--dpi and --view apply to --format iso and ansi.\n";
            exit_code = kExitError;
            return;
        }
        exit_code = run_template(*options);
    });
}

}  // namespace ridgewise::cli
