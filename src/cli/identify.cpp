#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/gallery_cli.h"
#include "cli/json_output.h"
#include "cli/print_template.h"
#include "cli/whole_number.h"
#include "gallery/gallery_db.h"
#include "gallery/prepared_gallery.h"
#include "workflow/session.h"

namespace ridgewise::cli {

namespace {

struct IdentifyOptions {
    std::string db;
    std::string print;
    std::size_t top = 10;
};

int run_identify(const IdentifyOptions& options)
{
    return run_gallery_command([&] {
        StoredTemplate probe;
        if (!load_print_template(options.print, probe)) return kExitError;
        auto prepared_probe = std::make_unique<PreparedTemplate>();
        if (prepare_template(probe.store, *prepared_probe) != 0) return kExitError;

        Gallery gallery(options.db, Gallery::OpenMode::existing);
        PreparedGallery enrolled;
        gallery.for_each([&](const std::string& id, const StoredTemplate& stored) {
            // Stored templates were checked as they were read.
            if (!enrolled.add(id, stored.store))
                throw GalleryError(options.db + ": \"" + id + "\" is invalid.");
        });
        const std::vector<int> scores = enrolled.score_all(*prepared_probe);
        const std::vector<RankedScore> ranked = rank_scores(scores);

        nlohmann::ordered_json candidates = nlohmann::ordered_json::array();
        const std::size_t shown = options.top == 0 ? ranked.size() : std::min(options.top, ranked.size());
        for (std::size_t k = 0; k < shown; ++k) {
            candidates.push_back({{"id", enrolled.id(ranked[k].index)},
                                  {"score", ranked[k].score},
                                  {"verified", is_verified(ranked[k].score)}});
        }
        const bool identified = !ranked.empty() && is_verified(ranked.front().score);
        if (identified) {
            std::cerr << "Identified as \"" << enrolled.id(ranked.front().index) << "\" (score "
                      << ranked.front().score << ").\n";
        } else {
            std::cerr << "Not identified among " << enrolled.size() << " enrolled prints.\n";
        }
        const nlohmann::ordered_json result = {{"db", options.db},
                                               {"probe", options.print},
                                               {"enrolled", enrolled.size()},
                                               {"identified", identified},
                                               {"candidates", candidates}};
        std::cout << json_text(result) << '\n';
        return identified ? kExitOk : kExitNotVerified;
    });
}

}  // namespace

void add_identify_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand(
        "identify",
        "Score a print against every template in the gallery (1:N) and list the best first, each with the "
        "verdict of the verification threshold. Prints {\"db\",\"probe\",\"enrolled\",\"identified\","
        "\"candidates\":[{\"id\",\"score\",\"verified\"}]} as JSON. Exit 0 when the best is verified, 1 "
        "when none is, 2 on error.");
    auto options = std::make_shared<IdentifyOptions>();
    cmd->add_option("--db", options->db, "gallery file (SQLite)")->required();
    cmd->add_option("PRINT", options->print, "bitmap or template file to identify")->required();
    cmd->add_option("--top", options->top, "how many of the best to list, 0 for all")
        ->check(whole_number())
        ->capture_default_str();
    cmd->callback([options, &exit_code] { exit_code = run_identify(*options); });
}

}  // namespace ridgewise::cli
