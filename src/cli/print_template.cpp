#include "cli/print_template.h"

#include <iostream>

#include "cli/cli_ui.h"
#include "detect/find_minutiae.h"
#include "elastic/elastic_template.h"
#include "workflow/dispatch.h"
#include "workflow/session.h"

namespace ridgewise::cli {

bool template_from_image(const std::string& path, StoredTemplate& out)
{
    CliUi ui;
    Session session(ui);
    ui.paths = {path};
    bool enrolled = false;
    if (!run_command(ui, [&] { enrolled = session.on_enroll(); }) || !enrolled) {
        ui.print_messages();
        return false;
    }
    out.store = session.tested_store();
    // The border filter has run on the detector's minutiae: the elastic template takes them as they are.
    if (session.has_detector_outputs()) out.elastic = make_elastic_template(*session.detector_outputs());
    // The size of the working image the positions refer to (rows padded to 4 bytes).
    out.width = session.record().width;
    out.height = session.record().height;
    return true;
}

bool load_print_template(const std::string& path, StoredTemplate& out)
{
    if (!is_template_file(path)) return template_from_image(path, out);
    if (std::string error = read_template_file(path, out); !error.empty()) {
        std::cerr << error << '\n';
        return false;
    }
    return true;
}

}  // namespace ridgewise::cli
