/*
 * Registers the info subcommand, which loads one image file and prints its file sizes and working
 * sizes as a single JSON object on stdout. Any load failure goes to stderr with kExitError
 * instead.
 */
#include "cli/commands.h"
#include "cli/json_output.h"

#include "image/image_formats.h"
#include "workflow/messages.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <new>

namespace ridgewise::cli {

void add_info_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand("info", "Print the sizes of an image file as one JSON object");
    // The string sits behind a shared_ptr so it outlives this function: CLI11 writes the option
    // into it during parse, and the callback reads it later through its own copy of the pointer.
    auto path = std::make_shared<std::string>();
    cmd->add_option("IMAGE", *path, "Image file: bitmap, PNG, TIFF or PGM")->required();
    cmd->callback([path, &exit_code] {
        ImageRecord record;
        record.image_path = *path;
        LoadResult result;
        try {
            // An allocation failure while loading becomes an ordinary failed result. It then
            // reaches stderr and kExitError like any other load error.
            result = load_image_file(record, record.image_path);
        } catch (const std::bad_alloc&) {
            result = {LoadStatus::no_memory, std::string(messages::kOutOfMemory)};
        }
        if (!result.ok()) {
            std::cerr << result.message << '\n';
            exit_code = kExitError;
            return;
        }
        // ordered_json keeps insertion order, so the keys always print as file_width, file_height,
        // width, height.
        const nlohmann::ordered_json sizes = {{"file_width", record.file_width},
                                              {"file_height", record.file_height},
                                              {"width", record.width},
                                              {"height", record.height}};
        std::cout << json_text(sizes) << '\n';
        exit_code = kExitOk;
    });
}

}  // namespace ridgewise::cli
