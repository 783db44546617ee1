/*
 * Implements identify, a 1:N search of one or more probes across gallery files treated as shards
 * of one gallery. run_identify checks that the files are distinct and the matcher name is known.
 * It then reads every probe before opening any gallery, so an unreadable probe fails before the
 * long load. Each file becomes a LiveGallery, which supplies packed templates, a triplet index and
 * a search. Templates the matcher cannot read are counted for the report. Search options are fixed
 * once from the total size. Each probe is then searched in every gallery, the answers are merged,
 * and report prints one JSON line. The exit code is ok only when every probe's best candidate is
 * verified.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "cli/commands.h"
#include "cli/gallery_cli.h"
#include "cli/json_output.h"
#include "cli/print_template.h"
#include "cli/record_input.h"
#include "cli/whole_number.h"
#include "elastic/calibration.h"
#include "gallery/gallery_db.h"
#include "match/match_score.h"
#include "match/matcher_choice.h"
#include "search/live_gallery.h"
#include "workflow/session.h"

namespace ridgewise::cli {

namespace {

struct IdentifyOptions {
    std::vector<std::string> dbs;
    std::vector<std::string> prints;
    std::size_t top = 10;
    bool exhaustive = false;
    std::size_t candidates = 0;
    bool timings = false;
    std::string matcher = "neighbour";
    int view = 1;
};

// Neighbour scores are whole numbers judged by is_verified. Elastic scores always use the default
// threshold, which the help gives as 40, because identify registers no --threshold. An elastic
// score of 41.5 verifies; 39.9 does not.
bool verified(MatcherKind matcher, double score)
{
    return matcher == MatcherKind::neighbour ? is_verified(static_cast<int>(score))
                                             : score >= kElasticDefaultThreshold;
}

// Neighbour scores are printed as integers by truncating the double; elastic scores stay
// fractional.
nlohmann::ordered_json score_field(MatcherKind matcher, double score)
{
    return matcher == MatcherKind::neighbour ? nlohmann::ordered_json(static_cast<int>(score))
                                             : nlohmann::ordered_json(score);
}

// Wall-clock seconds and the processor seconds of every thread of the process
// since construction: on a shared machine the second tells the work done.
struct Stopwatch {
    // Both readings are taken when a Stopwatch is constructed, so declaring one starts it.
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();

    double wall_seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
    // std::clock counts processor time for the whole process, so with several threads this can
    // exceed wall_seconds.
    double cpu_seconds() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

// The same file twice would list its people twice.
bool distinct_files(const std::vector<std::string>& dbs)
{
    std::vector<std::filesystem::path> seen;
    for (const std::string& db : dbs) {
        std::error_code error;
        // weakly_canonical resolves whatever part of the path exists, so two spellings of one file
        // compare equal. If it fails, the path is compared as written.
        std::filesystem::path canonical = std::filesystem::weakly_canonical(db, error);
        if (error) canonical = db;
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) {
            std::cerr << db << " is given twice: each --db names a different gallery.\n";
            return false;
        }
        seen.push_back(canonical);
    }
    return true;
}

nlohmann::ordered_json db_field(const std::vector<std::string>& dbs)
{
    // One gallery prints as a string, several as an array.
    return dbs.size() == 1 ? nlohmann::ordered_json(dbs.front()) : nlohmann::ordered_json(dbs);
}

// One JSON line for one print; true when its best candidate is verified.
// `left_out`: templates the matcher cannot read, not among answer.enrolled.
bool report(const IdentifyOptions& options, MatcherKind matcher, const std::string& print,
            const SearchAnswer& answer, std::size_t left_out, std::size_t not_comparable,
            const SearchOptions& search, nlohmann::ordered_json timings)
{
    nlohmann::ordered_json candidates = nlohmann::ordered_json::array();
    for (const SearchHit& hit : answer.hits) {
        candidates.push_back({{"id", hit.id},
                              {"score", score_field(matcher, hit.score)},
                              {"verified", verified(matcher, hit.score)}});
    }
    // Hits are taken best first, so only the front hit decides. No hits at all means not
    // identified.
    const bool identified = !answer.hits.empty() && verified(matcher, answer.hits.front().score);
    if (identified) {
        std::cerr << "Identified as \"" << answer.hits.front().id << "\" (score " << answer.hits.front().score
                  << ").\n";
    } else {
        // left_out templates never reach the search, so they are added back to answer.enrolled.
        // 900 searched and 100 left out report 1000.
        std::cerr << "Not identified among " << answer.enrolled + left_out << " enrolled prints.\n";
    }
    nlohmann::ordered_json result = {
        {"db", db_field(options.dbs)},      {"probe", print},
        {"matcher", matcher_name(matcher)}, {"enrolled", answer.enrolled + left_out},
        {"compared", answer.compared},      {"not_comparable", not_comparable},
        {"exhaustive", search.exhaustive},  {"identified", identified},
        {"candidates", candidates}};
    // seconds is added only with --timings, after the other keys.
    if (options.timings) result["seconds"] = std::move(timings);
    // std::endl flushes, so each probe's line appears as soon as its search ends.
    std::cout << json_text(result) << std::endl;
    return identified;
}

int run_identify(const IdentifyOptions& options)
{
    if (!distinct_files(options.dbs)) return kExitError;
    // The --matcher option has no membership check, so an unknown name is rejected here.
    const std::optional<MatcherKind> matcher = parse_matcher_name(options.matcher);
    if (!matcher) {
        std::cerr << "--matcher is neighbour or elastic, not \"" << options.matcher << "\".\n";
        return kExitError;
    }
    return run_gallery_command([&] {
        // Every print first: one that cannot be read stops the command before the long load.
        std::vector<std::unique_ptr<SearchProbe>> probes;
        for (const std::string& print : options.prints) {
            probes.push_back(std::make_unique<SearchProbe>());
            if (*matcher == MatcherKind::elastic) {
                // A minutiae record holds what the elastic matcher reads.
                OpenedInput input = open_input(print);
                // emplace() creates an empty elastic template inside the probe, and
                // load_elastic_print fills it. A failure ends the command before any gallery is
                // opened.
                if (!load_elastic_print(input, options.view, probes.back()->elastic.emplace()))
                    return kExitError;
                continue;
            }
            StoredTemplate stored;
            if (!load_print_template(print, stored)) return kExitError;
            // Only the neighbour store of the loaded template becomes the probe.
            probes.back()->neighbour = stored.store;
        }
        // Timing starts after the probes are read, so load covers opening, packing and indexing
        // the galleries only.
        const Stopwatch load_watch;
        std::vector<std::unique_ptr<LiveGallery>> galleries;
        std::size_t total = 0;
        std::size_t left_out = 0;
        std::size_t not_comparable = 0;
        for (const std::string& db : options.dbs) {
            galleries.push_back(std::make_unique<LiveGallery>(db, *matcher));
            const PackedGallery& packed = galleries.back()->templates();
            total += packed.size();
            // Templates without an elastic part count only as not comparable.
            if (const std::size_t lacking = packed.lacking_elastic(); lacking > 0) {
                not_comparable += lacking;
                std::cerr << "Warning: " << db << " holds " << lacking
                          << " templates enrolled without an elastic part; the elastic matcher passes them "
                             "over: enroll them again.\n";
            }
            // Templates without a neighbour part count both as left out, which report adds to the
            // enrolled total, and as not comparable.
            if (const std::size_t lacking = packed.lacking_neighbour(); lacking > 0) {
                left_out += lacking;
                not_comparable += lacking;
                std::cerr << "Warning: " << db << ": the neighbour matcher leaves out " << lacking
                          << " of its templates, enrolled from finger minutiae records without the ridge "
                             "counts it compares: identify with --matcher elastic.\n";
            }
        }
        SearchOptions search;
        search.top = options.top;
        // Zero means the default limit for the combined size, which the help gives as 256 or one
        // in 128 of a larger gallery.
        search.candidate_limit =
            options.candidates != 0 ? options.candidates : default_candidate_limit(total);
        // A limit that covers the whole gallery makes the search exhaustive: a limit of 256 over a
        // total of 200 compares everything without the index.
        search.exhaustive = options.exhaustive || search.candidate_limit >= total;
        KeyCounts key_counts;
        // Each index is built only when the search will use it, so building counts toward load
        // time. With several galleries, their key counts are summed into one KeyCounts.
        if (!search.exhaustive) {
            for (const auto& gallery : galleries) {
                const TripletIndex& index = gallery->index();
                if (galleries.size() > 1) key_counts.add(index.key_counts());
                if (!gallery->cache_note().empty())
                    std::cerr << "Note: " << gallery->cache_note()
                              << " The gallery is packed and indexed in memory at every start instead.\n";
            }
        }
        // Only several galleries share the summed counts. key_counts lives until the lambda
        // returns, so the pointer stays valid through every search.
        if (galleries.size() > 1) search.key_counts = &key_counts;
        const double load_seconds = load_watch.wall_seconds();
        const double load_cpu = load_watch.cpu_seconds();

        bool all_identified = true;
        for (std::size_t p = 0; p < probes.size(); ++p) {
            const Stopwatch search_watch;
            std::vector<SearchAnswer> answers;
            // Every gallery is searched with the same options, and merge_answers combines the
            // answers into one as if from a single gallery.
            for (const auto& gallery : galleries) answers.push_back(gallery->search(*probes[p], search));
            const SearchAnswer answer = merge_answers(answers, search);
            const nlohmann::ordered_json timings = {{"load", load_seconds},
                                                    {"load_cpu", load_cpu},
                                                    {"search", search_watch.wall_seconds()},
                                                    {"search_cpu", search_watch.cpu_seconds()}};
            // report comes before && so that every probe is printed even after an earlier one
            // fails.
            all_identified = report(options, *matcher, options.prints[p], answer, left_out, not_comparable,
                                    search, timings) &&
                             all_identified;
        }
        return all_identified ? kExitOk : kExitNotVerified;
    });
}

}  // namespace

void add_identify_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand(
        "identify",
        "Find who a print belongs to among the gallery's templates (1:N) and list the best first, each with "
        "the "
        "verdict of the verification threshold (elastic: a score of 40, one false match in 10,000). A large "
        "gallery is searched through an index of minutia "
        "triangles: only the templates it ranks best are fully compared. Several --db search the shards of "
        "one "
        "gallery and answer as that gallery would. Prints "
        "{\"db\",\"probe\",\"matcher\",\"enrolled\",\"compared\","
        "\"not_comparable\",\"exhaustive\",\"identified\",\"candidates\":[{\"id\",\"score\","
        "\"verified\"}]} as JSON, \"compared\" "
        "being how many templates were fully compared and \"not_comparable\" how many the matcher cannot "
        "read (the neighbour matcher: those enrolled from minutiae records); one such line per print. Exit 0 "
        "when the best is "
        "verified (for every print), 1 when not, 2 on error.");
    auto options = std::make_shared<IdentifyOptions>();
    cmd->add_option("--db", options->dbs, "gallery file (SQLite); repeat for each shard")
        ->required()
        ->allow_extra_args(false);
    cmd->add_option("PRINT", options->prints,
                    "bitmap, template file or (with --matcher elastic) ISO or ANSI minutiae record to "
                    "identify; several are searched one by one")
        ->required();
    add_view_option(cmd, options->view);
    // 0 lists every compared template.
    cmd->add_option("--top", options->top, "how many of the best to list, 0 for all compared")
        ->check(whole_number())
        ->capture_default_str();
    cmd->add_option("--matcher", options->matcher, "neighbour (the program's own) or elastic")
        ->capture_default_str();
    cmd->add_flag("--exhaustive", options->exhaustive, "compare every template fully, without the index");
    cmd->add_option("--candidates", options->candidates,
                    "how many templates the index passes on to the full comparison (default: 256, or one in "
                    "128 of a larger gallery)")
        ->check(whole_number() & CLI::PositiveNumber);
    cmd->add_flag(
        "--timings", options->timings,
        "add \"seconds\":{\"load\",\"load_cpu\",\"search\",\"search_cpu\"}: wall-clock and processor "
        "seconds (all threads) of loading and indexing the galleries and of each search");
    cmd->callback([options, &exit_code] { exit_code = run_identify(*options); });
}

}  // namespace ridgewise::cli
