/*
 * Reads ISO or ANSI finger minutiae record files for the commands. It provides a --view option, a
 * loader that reduces a record to one view in a requested format, and a loader that turns one view
 * into an elastic template. Reader errors are printed to stderr and turned into false.
 */
#include "cli/record_input.h"

#include <iostream>

#include "interchange/record_codec.h"
#include "interchange/record_file.h"
#include "interchange/record_template.h"

namespace ridgewise::cli {

CLI::Option* add_view_option(CLI::App* cmd, int& view)
{
    // The 1 to 255 range keeps view - 1 non-negative. A view above the record's count is caught in
    // load_record_view.
    return cmd
        ->add_option(
            "--view", view,
            "finger view of an ISO or ANSI minutiae record to read, counting from 1 (default: the first)")
        ->check(CLI::Range(1, 255));
}

bool load_record_view(InputFile& file, const std::string& path, int view, RecordFormat format,
                      MinutiaeRecord& out)
{
    MinutiaeRecord record;
    if (std::string error = read_minutiae_record_file(file, path, record); !error.empty()) {
        std::cerr << error << '\n';
        return false;
    }
    const int views = static_cast<int>(record.views.size());
    // For example, a record with 2 views and --view 3 prints "holds 2 finger views; there is no
    // view 3."
    if (view > views) {
        std::cerr << path << " holds " << views << " finger view" << (views == 1 ? "" : "s")
                  << "; there is no view " << view << ".\n";
        return false;
    }
    // View counts from 1, so view 1 is index 0. The view is moved out before record.views is
    // replaced below.
    FingerView kept = std::move(record.views[static_cast<std::size_t>(view - 1)]);
    // Only on a format change are all extended areas except the ridge-count type dropped, and
    // product_id is zeroed when the target is ISO.
    if (record.format != format) {
        std::erase_if(kept.extended,
                      [](const ExtendedDataArea& area) { return area.type != kRidgeCountAreaType; });
        if (format == RecordFormat::iso) record.product_id = 0;
    }
    record.format = format;
    // The result holds exactly the one chosen view.
    record.views = {std::move(kept)};
    out = std::move(record);
    return true;
}

bool load_record_template(InputFile& file, const std::string& path, int view, ElasticTemplate& out)
{
    MinutiaeRecord record;
    if (std::string error = read_minutiae_record_file(file, path, record); !error.empty()) {
        std::cerr << error << '\n';
        return false;
    }
    if (std::string error = view_template(record, view, path, out); !error.empty()) {
        std::cerr << error << '\n';
        return false;
    }
    return true;
}

std::string record_needs_elastic_text(const std::string& path)
{
    return path +
           " is a finger minutiae record: it holds minutiae without the ridge counts between neighbours that "
           "the neighbour matcher compares; compare it with --matcher elastic.";
}

}  // namespace ridgewise::cli
