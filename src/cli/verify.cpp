/*
 * Adds a "verify" subcommand that compares an enrolled print with a tested one, prints JSON with
 * the score and verdict on stdout and the result text on stderr, and returns exit codes for
 * verified, not verified and error. run_verify chooses one of four paths. With --db it looks the
 * template up in a gallery. If either input is a minutiae record and the matcher is elastic, both
 * are loaded as elastic templates. If either input is a record or template file, the loaded
 * templates are matched directly. Otherwise both bitmaps go through a Session, first enroll and
 * then verify.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/cli_ui.h"
#include "cli/commands.h"
#include "cli/gallery_cli.h"
#include "cli/json_output.h"
#include "cli/print_template.h"
#include "cli/record_input.h"
#include "elastic/elastic_matcher.h"
#include "workflow/dispatch.h"
#include "workflow/elastic_result.h"
#include "workflow/session.h"

namespace ridgewise::cli {

namespace {

// Filled in by CLI11 during parsing. matcher is compared against "elastic"; any other value takes
// the neighbour paths. view is passed to the record loaders and the gallery lookup.
struct VerifyOptions {
    std::string enrolled;
    std::string tested;
    std::string db;
    std::string id;
    std::string matcher = "neighbour";
    int view = 1;
    ElasticDecision elastic;
};

// Both the "verified" field and the exit code come from is_verified(score), so the two always
// agree.
int report(const std::string& enrolled, const std::string& tested, int score)
{
    const nlohmann::ordered_json result = {
        {"enrolled", enrolled}, {"tested", tested}, {"score", score}, {"verified", is_verified(score)}};
    std::cout << json_text(result) << '\n';
    return is_verified(score) ? kExitOk : kExitNotVerified;
}

// A template file stands in for an image; images still go through Enroll.
int verify_with_template_files(OpenedInput& enrolled_input, OpenedInput& tested_input,
                               const VerifyOptions& options)
{
    StoredTemplate enrolled;
    StoredTemplate tested;
    // Because of short-circuiting, the tested file is loaded only after the enrolled one loads; a
    // failure in either one is an error exit.
    if (!load_print_template(enrolled_input, enrolled) || !load_print_template(tested_input, tested))
        return kExitError;
    if (options.matcher == "elastic") {
        // Both templates must carry an elastic part before it is dereferenced below.
        if (!has_elastic(enrolled, enrolled_input.path) || !has_elastic(tested, tested_input.path))
            return kExitError;
        const double score = elastic_match(*tested.elastic, *enrolled.elastic).score;
        std::cerr << elastic_result_text(score, options.elastic.threshold, enrolled_input.path,
                                         tested_input.path)
                  << '\n';
        return report_elastic({{"enrolled", enrolled_input.path}, {"tested", tested_input.path}}, score,
                              options.elastic);
    }
    // Negative scores are clamped, so a match score of -5 is reported as 0 and judged by
    // is_verified(0).
    const int score = std::max(0, match_templates(tested.store, enrolled.store));
    std::cerr << verification_result_text(score, enrolled_input.path, tested_input.path) << '\n';
    return report(enrolled_input.path, tested_input.path, score);
}

// Minutiae records carry no ridge counts: with the elastic matcher they, images
// and template files alike are compared as elastic templates.
int verify_elastic_records(OpenedInput& enrolled_input, OpenedInput& tested_input,
                           const VerifyOptions& options)
{
    ElasticTemplate enrolled;
    ElasticTemplate tested;
    if (!load_elastic_print(enrolled_input, options.view, enrolled) ||
        !load_elastic_print(tested_input, options.view, tested))
        return kExitError;
    const double score = elastic_match(tested, enrolled).score;
    std::cerr << elastic_result_text(score, options.elastic.threshold, enrolled_input.path, tested_input.path)
              << '\n';
    return report_elastic({{"enrolled", enrolled_input.path}, {"tested", tested_input.path}}, score,
                          options.elastic);
}

int run_verify(const VerifyOptions& options)
{
    // --db takes precedence. ENROLLED is then the print to verify, and CLI11 has already rejected
    // TESTED when --db is set.
    if (!options.db.empty())
        return verify_against_gallery(options.db, options.id, options.enrolled, options.matcher,
                                      options.elastic, options.view);
    if (options.tested.empty()) {
        std::cerr << "verify needs TESTED, the print to verify (or --db and --id).\n";
        return kExitError;
    }
    OpenedInput enrolled_input = open_input(options.enrolled);
    OpenedInput tested_input = open_input(options.tested);
    // A record on either side sends both inputs away from the Session; with the neighbour matcher,
    // records are loaded as template files.
    const bool records = enrolled_input.is_record || tested_input.is_record;
    if (records && options.matcher == "elastic")
        return verify_elastic_records(enrolled_input, tested_input, options);
    if (records || enrolled_input.is_template || tested_input.is_template)
        return verify_with_template_files(enrolled_input, tested_input, options);
    CliUi ui;
    Session session(ui);
    ui.paths = {options.enrolled, options.tested};
    // The matcher and threshold are set before enrolling so that both session steps use them.
    if (options.matcher == "elastic") {
        session.set_matcher(MatcherKind::elastic);
        session.set_elastic_threshold(options.elastic.threshold);
    }
    // The same path twice is opened again for its second use.
    if (tested_input.file) ui.opened[options.tested] = tested_input.file.get();
    if (enrolled_input.file) ui.opened[options.enrolled] = enrolled_input.file.get();
    bool enrolled = false;
    bool verified = false;
    // on_verify runs only after run_command succeeded and on_enroll returned true; any failure
    // takes the same error exit.
    if (!run_command(ui, [&] { enrolled = session.on_enroll(); }) || !enrolled ||
        !run_command(ui, [&] { verified = session.on_verify(); }) || !verified) {
        ui.print_failure(session);
        return kExitError;
    }
    // The session's last message is written to stderr as the result text, the same way the
    // file-based paths write theirs.
    std::cerr << ui.messages.back() << '\n';
    if (options.matcher == "elastic")
        return report_elastic({{"enrolled", options.enrolled}, {"tested", options.tested}},
                              session.elastic_score(), options.elastic);
    return report(options.enrolled, options.tested, session.match_score());
}

}  // namespace

void add_verify_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand(
        "verify",
        "Enroll the first bitmap, then verify the second against it, exactly as the window does. "
        "Either may be a template file written by `template -o`. With --db and --id, verify one print "
        "against the template enrolled under that name instead (JSON {\"db\",\"id\",\"tested\",\"score\","
        "\"verified\"}). "
        "Prints {\"enrolled\",\"tested\",\"score\",\"verified\"} as JSON and the result text on "
        "stderr. Exit 0 verified, 1 not verified, 2 error. With --matcher elastic the elastic matcher "
        "decides: "
        "its calibrated score (-10 log10 FMR) against --threshold (default 40) or --fmr, and the JSON adds "
        "\"matcher\", \"fmr\" and \"threshold\".");
    // Shared ownership keeps the options alive after this function returns, for parsing and for
    // the callback.
    auto options = std::make_shared<VerifyOptions>();
    cmd->add_option("ENROLLED", options->enrolled, "bitmap or template file to enroll (with --db: to verify)")
        ->required();
    auto* tested = cmd->add_option("TESTED", options->tested,
                                   "bitmap or template file to verify against the enrolled one");
    auto* db = cmd->add_option("--db", options->db, "gallery file (SQLite) holding the enrolled template");
    auto* id = cmd->add_option("--id", options->id, "name the template is enrolled under");
    // --db and --id each require the other, and TESTED cannot be combined with --db.
    db->needs(id);
    id->needs(db);
    tested->excludes(db);
    add_matcher_options(*cmd, options->matcher, options->elastic);
    add_view_option(cmd, options->view);
    cmd->callback([options, &exit_code] { exit_code = run_verify(*options); });
}

}  // namespace ridgewise::cli
