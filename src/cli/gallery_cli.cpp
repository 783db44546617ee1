#include "cli/gallery_cli.h"
#include "cli/json_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <new>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/print_template.h"
#include "gallery/gallery_db.h"
#include "text/utf8.h"
#include "workflow/session.h"

namespace ridgewise::cli {

int run_gallery_command(const std::function<int()>& body)
{
    try {
        return body();
    } catch (const GalleryError& e) {
        std::cerr << e.what() << '\n';
    } catch (const std::bad_alloc&) {
        std::cerr << "Out of memory.\n";
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << '\n';
    }
    return kExitError;
}

bool usable_id(const std::string& id)
{
    if (!id.empty()) return true;
    std::cerr << "--id needs a name that is not empty.\n";
    return false;
}

bool new_id_acceptable(const std::string& id)
{
    if (!usable_id(id)) return false;
    if (is_valid_utf8(id)) return true;
    std::cerr << "--id needs a name in UTF-8; this one holds bytes that are not.\n";
    return false;
}

int verify_against_gallery(const std::string& db, const std::string& id, const std::string& print)
{
    if (!usable_id(id)) return kExitError;
    return run_gallery_command([&] {
        Gallery gallery(db, Gallery::OpenMode::existing);
        const std::optional<StoredTemplate> enrolled = gallery.find(id);
        if (!enrolled) {
            std::cerr << db << ": nothing is enrolled as \"" << id << "\".\n";
            return kExitError;
        }
        StoredTemplate tested;
        if (!load_print_template(print, tested)) return kExitError;
        const int score = std::max(0, match_templates(tested.store, enrolled->store));
        std::cerr << verification_result_text(score, id, print) << '\n';
        const nlohmann::ordered_json result = {
            {"db", db}, {"id", id}, {"tested", print}, {"score", score}, {"verified", is_verified(score)}};
        std::cout << json_text(result) << '\n';
        return is_verified(score) ? kExitOk : kExitNotVerified;
    });
}

}  // namespace ridgewise::cli
