/*
 * Enrolls a print in two ways. A file path goes through a command-line session exactly as the CLI
 * runs it. An in-memory grey array goes through the same preparation, detection, border filtering
 * and template building steps. Both return the kept minutiae, the neighbour template with its
 * image size and the elastic template, or only the failure text.
 */
#include "extraction.h"

#include <algorithm>
#include <memory>

#include "cli/cli_ui.h"
#include "image/detector.h"
#include "image/grey_picture.h"
#include "image/prepare.h"
#include "match/border_filter.h"
#include "match/neighbour_template.h"
#include "workflow/dispatch.h"
#include "workflow/messages.h"
#include "workflow/session.h"

namespace ridgewise::python {

Extraction extract_file(const std::string& path)
{
    Extraction result;
    cli::CliUi ui;
    Session session(ui);
    ui.paths = {path};
    bool enrolled = false;
    // Failure is either run_command reporting false or on_enroll returning false, and both collect
    // the same messages.
    if (!run_command(ui, [&] { enrolled = session.on_enroll(); }) || !enrolled) {
        // What CliUi::print_failure writes, line by line.
        std::vector<std::string> lines;
        if (session.detection_status() != 0) lines.push_back(detection_failure_text(session.detection_status()));
        lines.insert(lines.end(), ui.messages.begin(), ui.messages.end());
        // The lines are joined with newlines: a detection status text followed by two UI messages
        // gives three lines.
        for (const std::string& text : lines) result.error += (result.error.empty() ? "" : "\n") + text;
        return result;
    }
    const auto minutiae = session.minutiae();
    result.minutiae.assign(minutiae.begin(), minutiae.end());
    result.stored.store = session.tested_store();
    result.stored.width = session.record().width;
    result.stored.height = session.record().height;
    result.elastic = session.tested_elastic();
    return result;
}

Extraction extract_grey(std::span<const std::uint8_t> pixels, int width, int height)
{
    Extraction result;
    // The size is checked before resizing, so an oversized width or height is refused without
    // allocating.
    if (const Decoded size = check_picture_size(width, height); !size.ok()) {
        result.error = messages::format_message(messages::kImageUnsupported, "The array", size.reason);
        return result;
    }
    GreyPicture picture;
    picture.resize(width, height);
    // Precondition: pixels holds exactly width times height bytes, in the same row order as the
    // picture.
    std::copy(pixels.begin(), pixels.end(), picture.pixels.begin());
    ImageRecord record = record_from_picture(picture);

    // The steps of Enroll after loading, as the session runs them.
    std::vector<std::uint8_t> detector_input;
    std::unique_ptr<DetectorOutput> outputs;
    if (const int status = prepare_and_detect(record, detector_input, outputs, find_minutiae_detector());
        status != 0) {
        result.error = detection_failure_text(status);
        return result;
    }
    // Border minutiae are filtered before the template is built, so the neighbour template and the
    // returned minutiae both come from the filtered set.
    filter_border_minutiae(outputs->minutiae, record.pixels, record.width, record.height);
    TestedStore tested;
    build_tested_template(outputs->minutiae, record.pixels, record.width, record.height, tested);
    const auto minutiae = outputs->minutiae.items();
    result.minutiae.assign(minutiae.begin(), minutiae.end());
    result.stored.store = tested;
    result.stored.width = record.width;
    result.stored.height = record.height;
    result.elastic = make_elastic_template(*outputs);
    return result;
}

}  // namespace ridgewise::python
