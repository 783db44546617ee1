/*
 * Opens each command-line input once and turns it into a template. open_input classifies the file
 * from its first bytes as a template file, a minutiae record or neither, meaning an image. The
 * loaders dispatch on those flags. Template files are parsed directly. Records are refused as
 * StoredTemplate but accepted as elastic templates. Images are enrolled through a Session whose
 * CliUi is handed the already opened file. Every failure writes its reason to stderr and returns
 * false.
 */
#include "cli/print_template.h"

#include <iostream>

#include "cli/cli_ui.h"
#include "cli/gallery_cli.h"
#include "cli/record_input.h"
#include "detect/find_minutiae.h"
#include "elastic/elastic_template.h"
#include "interchange/record_codec.h"
#include "workflow/dispatch.h"
#include "workflow/session.h"

namespace ridgewise::cli {

OpenedInput open_input(const std::string& path)
{
    // If open fails the file object is dropped: a null `file` is the signal every loader tests
    // before reading.
    OpenedInput input{path, std::make_unique<InputFile>(), {}, false};
    if (input.error = input.file->open(path); !input.error.empty()) {
        input.file.reset();
        return input;
    }
    bool failed = false;
    // Only kTemplateMagic.size() bytes are checked against both magics. A failed read leaves both
    // flags false, so the input is then treated as an image.
    const auto head = input.file->peek(kTemplateMagic.size(), failed);
    input.is_template = !failed && has_template_magic(head);
    input.is_record = !failed && has_minutiae_record_magic(head);
    return input;
}

bool template_from_image(OpenedInput& input, StoredTemplate& out)
{
    CliUi ui;
    Session session(ui);
    ui.paths = {input.path};
    // Registering the open file under its path lets the session use it instead of opening the path
    // again.
    if (input.file) ui.opened[input.path] = input.file.get();
    bool enrolled = false;
    // Success needs both run_command returning true and on_enroll reporting an enrolment; either
    // failure prints the session's reason.
    if (!run_command(ui, [&] { enrolled = session.on_enroll(); }) || !enrolled) {
        ui.print_failure(session);
        return false;
    }
    out.store = session.tested_store();
    // The size of the working image the positions refer to (rows padded to 4 bytes).
    out.width = session.record().width;
    out.height = session.record().height;
    out.elastic = session.tested_elastic();
    return true;
}

bool load_print_template(OpenedInput& input, StoredTemplate& out)
{
    if (!input.file) {
        std::cerr << input.error << '\n';
        return false;
    }
    if (input.is_record) {
        std::cerr << record_needs_elastic_text(input.path) << '\n';
        return false;
    }
    // Input matching neither magic is taken to be an image and enrolled.
    if (!input.is_template) return template_from_image(input, out);
    if (std::string error = read_template_file(*input.file, input.path, out); !error.empty()) {
        std::cerr << error << '\n';
        return false;
    }
    return true;
}

bool load_print_template(const std::string& path, StoredTemplate& out)
{
    OpenedInput input = open_input(path);
    return load_print_template(input, out);
}

bool load_elastic_print(OpenedInput& input, int view, ElasticTemplate& out)
{
    if (!input.file) {
        std::cerr << input.error << '\n';
        return false;
    }
    if (input.is_record) return load_record_template(*input.file, input.path, view, out);
    if (input.is_template) {
        StoredTemplate stored;
        // A template file without an elastic part fails in has_elastic, which reports why.
        if (!load_print_template(input, stored) || !has_elastic(stored, input.path)) return false;
        out = std::move(*stored.elastic);
        return true;
    }
    // The same enrolment as template_from_image, keeping only the elastic template.
    CliUi ui;
    Session session(ui);
    ui.paths = {input.path};
    ui.opened[input.path] = input.file.get();
    bool enrolled = false;
    if (!run_command(ui, [&] { enrolled = session.on_enroll(); }) || !enrolled) {
        ui.print_failure(session);
        return false;
    }
    out = session.tested_elastic();
    return true;
}

}  // namespace ridgewise::cli
