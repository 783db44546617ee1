/*
 * Holds the pieces the gallery subcommands and verify --db share. run_gallery_command turns
 * gallery, memory and invalid-argument exceptions into a stderr line and kExitError. The id checks
 * and has_elastic print their refusal before returning false. add_matcher_options binds --matcher,
 * --threshold and --fmr to one ElasticDecision; the last two exclude each other.
 * verify_against_gallery looks the id up and scores the print with the chosen matcher. Elastic
 * results go through report_elastic. Neighbour results are judged by is_verified on an integer
 * score.
 */
#include "cli/gallery_cli.h"
#include "cli/json_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <new>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/print_template.h"
#include "cli/record_input.h"
#include "elastic/calibration.h"
#include "elastic/elastic_matcher.h"
#include "gallery/gallery_db.h"
#include "match/matcher_choice.h"
#include "text/utf8.h"
#include "workflow/elastic_result.h"
#include "workflow/session.h"

namespace ridgewise::cli {

// Exception types other than these three are not caught here and pass on to the caller.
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
    // Emptiness is checked before the encoding, so an empty id gets only the empty-name message.
    if (!usable_id(id)) return false;
    if (is_valid_utf8(id)) return true;
    std::cerr << "--id needs a name in UTF-8; this one holds bytes that are not.\n";
    return false;
}

void add_matcher_options(CLI::App& cmd, std::string& matcher, ElasticDecision& decision)
{
    cmd.add_option("--matcher", matcher, "neighbour (the program's own, default) or elastic")
        ->check(CLI::IsMember({"neighbour", "elastic"}));
    auto* threshold = cmd.add_option("--threshold", decision.threshold,
                                     "elastic decision threshold as a calibrated score, -10 log10 FMR "
                                     "(default 40: one false match in 10,000)")
                          ->check(CLI::Range(0.0, kElasticMaxScore));
    // The callback turns the rate into a calibrated threshold as soon as --fmr is parsed, writing
    // through the captured reference, so decision must outlive parsing. Since the score is −10
    // log10 FMR, --fmr 1e-4 sets 40.
    auto* fmr =
        cmd.add_option_function<double>(
               "--fmr", [&decision](double rate) { decision.threshold = elastic_score_for_fmr(rate); },
               "elastic decision threshold as a false-match rate, e.g. 1e-4")
            ->check(CLI::Range(1e-10, 1.0));
    // Giving both --threshold and --fmr is a parse error.
    threshold->excludes(fmr);
}

bool has_elastic(const StoredTemplate& stored, const std::string& source)
{
    if (stored.elastic) return true;
    std::cerr << source
              << " has no elastic template (it was made before they were kept); make it again from the "
                 "image.\n";
    return false;
}

// fields is taken by value and extended. A key named matcher, score, fmr, threshold or verified in
// it is overwritten. A score equal to the threshold counts as verified.
int report_elastic(nlohmann::ordered_json fields, double score, const ElasticDecision& decision)
{
    const bool verified = score >= decision.threshold;
    fields["matcher"] = "elastic";
    fields["score"] = score;
    fields["fmr"] = elastic_fmr_of_score(score);
    fields["threshold"] = decision.threshold;
    fields["verified"] = verified;
    std::cout << json_text(fields) << '\n';
    return verified ? kExitOk : kExitNotVerified;
}

int minutiae_count(const StoredTemplate& stored)
{
    // A template with a neighbour part, or one with no elastic part, reports store.count. Only
    // elastic-only templates count their elastic minutiae.
    if (stored.has_neighbour || !stored.elastic) return stored.store.count;
    return static_cast<int>(stored.elastic->minutiae.size());
}

nlohmann::ordered_json matchers_field(const StoredTemplate& stored)
{
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    // Names are listed neighbour first, then elastic.
    if (stored.has_neighbour) names.push_back(matcher_name(MatcherKind::neighbour));
    if (stored.elastic) names.push_back(matcher_name(MatcherKind::elastic));
    return names;
}

int verify_against_gallery(const std::string& db, const std::string& id, const std::string& print,
                           const std::string& matcher, const ElasticDecision& decision, int view)
{
    // The id is checked before the gallery is opened, so an empty id never touches the database.
    if (!usable_id(id)) return kExitError;
    return run_gallery_command([&] {
        Gallery gallery(db, Gallery::OpenMode::existing);
        const std::optional<StoredTemplate> enrolled = gallery.find(id);
        if (!enrolled) {
            std::cerr << db << ": nothing is enrolled as \"" << id << "\".\n";
            return kExitError;
        }
        // Names the template in messages, e.g. people.db, id "x",.
        const std::string source = db + ", id \"" + id + "\",";
        if (matcher == "elastic") {
            if (!has_elastic(*enrolled, source)) return kExitError;
            // The elastic branch checks the stored template first, then loads the print at the
            // requested finger view and compares it with the stored elastic template.
            OpenedInput input = open_input(print);
            ElasticTemplate tested;
            if (!load_elastic_print(input, view, tested)) return kExitError;
            const double score = elastic_match(tested, *enrolled->elastic).score;
            std::cerr << elastic_result_text(score, decision.threshold, id, print) << '\n';
            return report_elastic({{"db", db}, {"id", id}, {"tested", print}}, score, decision);
        }
        // A template enrolled without a neighbour part can only be compared by the elastic
        // matcher.
        if (!enrolled->has_neighbour) {
            std::cerr << record_needs_elastic_text(source) << '\n';
            return kExitError;
        }
        StoredTemplate tested;
        if (!load_print_template(print, tested)) return kExitError;
        // Negative neighbour scores are clamped to 0, and both the message and the verdict use the
        // clamped value.
        const int score = std::max(0, match_templates(tested.store, enrolled->store));
        std::cerr << verification_result_text(score, id, print) << '\n';
        const nlohmann::ordered_json result = {
            {"db", db}, {"id", id}, {"tested", print}, {"score", score}, {"verified", is_verified(score)}};
        std::cout << json_text(result) << '\n';
        return is_verified(score) ? kExitOk : kExitNotVerified;
    });
}

}  // namespace ridgewise::cli
