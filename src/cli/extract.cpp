/*
 * Implements the extract subcommand: it enrols one bitmap through a Session driven by a
 * command-line UI and prints the minutiae the template was built from as JSON. add_extract_command
 * binds the options to an ExtractOptions held by a shared pointer; CLI11 fills it during parsing
 * and the callback reads it afterwards. extract runs the enrolment, then writes the binarized and
 * overlay pictures if they were asked for, then prints width, height, status and minutiae, and the
 * block maps with --maps. Each failure is told on stderr and gives kExitError.
 */
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "cli/cli_ui.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/rgb_output.h"
#include "image/bitmap_writer.h"
#include "image/detector.h"
#include "workflow/dispatch.h"
#include "workflow/overlay_raster.h"
#include "workflow/session.h"

namespace ridgewise::cli {

namespace {

struct ExtractOptions {
    std::string image;
    std::string binarized;
    std::string overlay;
    bool maps = false;
    int threads = 1;
};

// Builds one object per minutia, in the session's order, naming each field after its Minutia
// member.
nlohmann::ordered_json minutiae_json(std::span<const Minutia> minutiae)
{
    auto list = nlohmann::ordered_json::array();
    for (const Minutia& m : minutiae)
        list.push_back({{"x", m.x},
                        {"y", m.y},
                        {"edge_x", m.edge_x},
                        {"edge_y", m.edge_y},
                        {"direction", m.direction},
                        {"type", m.type},
                        {"reliability", m.reliability}});
    return list;
}

// mw and mh give the size of the block grid. The four maps follow as stored, which the --maps help
// describes as row-major.
nlohmann::ordered_json maps_json(const BlockMaps& maps)
{
    return {{"mw", maps.mw},
            {"mh", maps.mh},
            {"direction", maps.direction},
            {"low_contrast", maps.low_contrast},
            {"low_flow", maps.low_flow},
            {"high_curvature", maps.high_curvature}};
}

// Writes the files asked for; false after saying why one could not be written.
bool write_images(const ExtractOptions& options, const Session& session)
{
    const ImageRecord& record = session.record();
    // Only the bitmap writer is guarded here: it reports failure by throwing. write_rgb_image
    // reports through the string it returns instead.
    try {
        if (!options.binarized.empty())
            write_bitmap_file(options.binarized, record.width, record.height, record.pixels);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return false;
    }
    if (!options.overlay.empty()) {
        // The overlay draws on the binarized pixels, using the record's colour table and the
        // session's overlay scale.
        const RgbImage picture =
            render_overlay(record.pixels, record.width, record.height, record.colour_table(),
                           session.minutiae(), session.overlay_scale());
        if (const std::string error = write_rgb_image(options.overlay, picture); !error.empty()) {
            std::cerr << error << '\n';
            return false;
        }
    }
    return true;
}

// Runs exactly what Enroll runs (load, smoothing, detection, border filter,
// template) and reports the minutiae the template was built from.
int extract(const ExtractOptions& options)
{
    CliUi ui;
    Session session(ui, find_minutiae_detector({.threads = options.threads}));
    // The image to enrol is handed to the session through ui.paths, ahead of on_enroll.
    ui.paths = {options.image};
    bool enrolled = false;
    // Failure is either run_command returning false or on_enroll returning false. In both cases
    // print_failure explains it from the session's state.
    if (!run_command(ui, [&] { enrolled = session.on_enroll(); }) || !enrolled) {
        ui.print_failure(session);
        return kExitError;
    }
    // Files are written before any JSON, so a write failure leaves stdout empty.
    if (!write_images(options, session)) return kExitError;

    const ImageRecord& record = session.record();
    nlohmann::ordered_json result = {{"width", record.width},
                                     {"height", record.height},
                                     {"status", 0},
                                     {"minutiae", minutiae_json(session.minutiae())}};
    // The maps come from the detector outputs of this same enrolment.
    if (options.maps) result["maps"] = maps_json(session.detector_outputs()->maps);
    std::cout << json_text(result) << '\n';
    return kExitOk;
}

}  // namespace

void add_extract_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand(
        "extract",
        "Find the minutiae of a fingerprint bitmap exactly as Enroll does (smoothing, detection, border "
        "filter) and print them as JSON; coordinates are pixels of the stored rows (row 0 is the bottom "
        "row of the picture)");
    // Shared, so the callback keeps the options alive after this function returns.
    auto options = std::make_shared<ExtractOptions>();
    cmd->add_option("IMAGE", options->image, "8-bit bitmap file")->required();
    cmd->add_option("--binarized", options->binarized,
                    "Also write the binarized ridge image (0 ridge, 255 background) as an 8-bit bitmap, "
                    "rows in the input file's order");
    cmd->add_option("--overlay", options->overlay,
                    "Also write the picture the window shows after Enroll: the binarized image in the "
                    "enroll tint with the minutiae as red circles and strokes (.png or .bmp)");
    cmd->add_flag(
        "--maps", options->maps,
        "Add the block maps (direction, low_contrast, low_flow, high_curvature; mw x mh, row-major)");
    // Threads range from 1 to 256. CLI11 rejects any other count before the callback runs.
    cmd->add_option(
           "--threads", options->threads,
           "threads sharing the detection by block rows (default 1); the output is the same for any count")
        ->check(CLI::Range(1, 256));
    cmd->callback([options, &exit_code] { exit_code = extract(*options); });
}

}  // namespace ridgewise::cli
