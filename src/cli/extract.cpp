#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>

#include "cli/commands.h"
#include "detect/find_minutiae.h"
#include "image/bitmap.h"
#include "image/bitmap_writer.h"
#include "workflow/messages.h"

namespace ridgewise::cli {

namespace {

struct ExtractOptions {
    std::string image;
    std::string binarized;
    bool maps = false;
};

// The detector as extract runs it: the loaded rows as they are, file order.
int run_detector(const ImageRecord& record, DetectorOutput& out)
{
    return find_minutiae(out, record.pixels, record.width, record.height);
}

nlohmann::ordered_json minutiae_json(const MinutiaList& minutiae)
{
    auto list = nlohmann::ordered_json::array();
    for (const Minutia& m : minutiae.items())
        list.push_back({{"x", m.x},
                        {"y", m.y},
                        {"edge_x", m.edge_x},
                        {"edge_y", m.edge_y},
                        {"direction", m.direction},
                        {"type", m.type},
                        {"reliability", m.reliability}});
    return list;
}

nlohmann::ordered_json maps_json(const BlockMaps& maps)
{
    return {{"mw", maps.mw},
            {"mh", maps.mh},
            {"direction", maps.direction},
            {"low_contrast", maps.low_contrast},
            {"low_flow", maps.low_flow},
            {"high_curvature", maps.high_curvature}};
}

int extract(const ExtractOptions& options)
{
    ImageRecord record;
    record.image_path = options.image;
    LoadResult loaded;
    try {
        loaded = load_bitmap_file(record, record.image_path);
    } catch (const std::bad_alloc&) {
        loaded = {LoadStatus::no_memory, std::string(messages::kOutOfMemory)};
    }
    if (!loaded.ok()) {
        std::cerr << loaded.message << '\n';
        return kExitError;
    }

    DetectorOutput out;
    if (const int status = run_detector(record, out); status != 0) {
        std::cerr << "Detection failed (" << status << "): " << describe_detector_status(status) << '\n';
        return kExitError;
    }
    if (!options.binarized.empty()) {
        try {
            write_bitmap_file(options.binarized, out.bw, out.bh, out.binarized);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            return kExitError;
        }
    }
    nlohmann::ordered_json result = {{"width", record.width},
                                     {"height", record.height},
                                     {"status", 0},
                                     {"minutiae", minutiae_json(out.minutiae)}};
    if (options.maps) result["maps"] = maps_json(out.maps);
    std::cout << result.dump() << '\n';
    return kExitOk;
}

}  // namespace

void add_extract_command(CLI::App& app, int& exit_code)
{
    auto* cmd =
        app.add_subcommand("extract", "Detect the minutiae of a fingerprint bitmap; print them as JSON");
    auto options = std::make_shared<ExtractOptions>();
    cmd->add_option("IMAGE", options->image, "8-bit bitmap file")->required();
    cmd->add_option("--binarized", options->binarized,
                    "Also write the binarized ridge image (0 ridge, 255 background) as an 8-bit bitmap, "
                    "rows in the input file's order");
    cmd->add_flag(
        "--maps", options->maps,
        "Add the block maps (direction, low_contrast, low_flow, high_curvature; mw x mh, row-major)");
    cmd->callback([options, &exit_code] { exit_code = extract(*options); });
}

}  // namespace ridgewise::cli
