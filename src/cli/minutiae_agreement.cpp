/*
 * Implements minutiae-agreement. It lists two directories, pairs regular files by name without
 * extension, and loads view 1 of each pair as an elastic template. For each pair it adds
 * minutiae_agreement counts in both directions. Totals go to stdout as indented JSON and a
 * one-line percentage summary goes to stderr. Reference files with no partner are listed under
 * "unpaired"; files found only in the other directory are not reported. A single load failure
 * aborts the whole run with kExitError.
 */
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <numbers>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/print_template.h"
#include "interchange/minutiae_agreement.h"

namespace ridgewise::cli {

namespace {

namespace fs = std::filesystem;

// Defaults of 8 px and 30 degrees apply when the flags are absent; capture_default_str shows them
// in the help.
struct AgreementOptions {
    std::string reference;
    std::string other;
    double distance = 8.0;
    double angle_degrees = 30.0;
};

// Regular files by name without extension; false after saying why on stderr.
bool files_by_stem(const std::string& dir, std::map<std::string, std::string>& out)
{
    std::error_code error;
    // The loop stops at the first error from either the iterator or is_regular_file, and that
    // error fails the whole listing. Directories and other non-regular entries are skipped.
    // emplace keeps the first file seen for a stem, so for a.png and a.bmp only one is kept,
    // depending on directory order.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) out.emplace(it->path().stem().string(), it->path().string());
    }
    if (!error) return true;
    std::cerr << dir << " cannot be listed: " << error.message() << ".\n";
    return false;
}

nlohmann::ordered_json side_json(const AgreementCounts& counts)
{
    // A side with no minutiae divides by 1, so there is no division by zero. For example, 40
    // minutiae with 30 found and 4 opposite give share 0.75 and opposite_share 0.1.
    const double n = counts.minutiae > 0 ? static_cast<double>(counts.minutiae) : 1.0;
    return {{"minutiae", counts.minutiae},
            {"found", counts.found},
            {"share", static_cast<double>(counts.found) / n},
            {"opposite_share", static_cast<double>(counts.opposite) / n}};
}

int run_agreement(const AgreementOptions& options)
{
    std::map<std::string, std::string> reference, other;
    if (!files_by_stem(options.reference, reference) || !files_by_stem(options.other, other))
        return kExitError;
    // Converts to radians: 30 degrees gives about 0.5236.
    const double angle = options.angle_degrees * std::numbers::pi / 180.0;
    AgreementCounts of_reference, of_other;
    nlohmann::ordered_json unpaired = nlohmann::ordered_json::array();
    std::size_t prints = 0;
    // std::map iterates stems in ascending order, so pairs are processed and unpaired paths listed
    // in sorted order.
    for (const auto& [stem, path] : reference) {
        const auto match = other.find(stem);
        if (match == other.end()) {
            unpaired.push_back(path);
            continue;
        }
        ElasticTemplate a, b;
        OpenedInput first = open_input(path);
        OpenedInput second = open_input(match->second);
        // View 1 means the first finger view of a record; images are turned into templates through
        // Enroll.
        if (!load_elastic_print(first, 1, a) || !load_elastic_print(second, 1, b)) return kExitError;
        // The call is made twice with the arguments swapped, so each side's counts are against its
        // own minutiae. += sums them over all pairs.
        of_reference += minutiae_agreement(a, b, options.distance, angle);
        of_other += minutiae_agreement(b, a, options.distance, angle);
        ++prints;
    }
    // Finding no common name at all is reported as an error, not as an all-zero result.
    if (prints == 0) {
        std::cerr << options.reference << " and " << options.other << " have no print of the same name.\n";
        return kExitError;
    }
    const nlohmann::ordered_json result = {{"reference", options.reference},
                                           {"other", options.other},
                                           {"prints", prints},
                                           {"unpaired", unpaired},
                                           {"distance", options.distance},
                                           {"angle", options.angle_degrees},
                                           {"of_reference", side_json(of_reference)},
                                           {"of_other", side_json(of_other)}};
    std::cout << json_text(result, 2) << '\n';
    // Reads back the share already stored in the JSON, so stderr matches stdout: a share of 0.753
    // prints as "75.3".
    const auto percent = [](const nlohmann::ordered_json& side) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", side.at("share").get<double>() * 100.0);
        return std::string(buffer);
    };
    std::cerr << prints << " prints: " << percent(result["of_reference"]) << " % of the reference's "
              << of_reference.minutiae << " minutiae have one of the other's within " << options.distance
              << " px and " << options.angle_degrees << " degrees; " << percent(result["of_other"])
              << " % of the other's " << of_other.minutiae << " the other way round.\n";
    return kExitOk;
}

}  // namespace

void add_minutiae_agreement_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand(
        "minutiae-agreement",
        "Compare two extractors on the same prints: REFERENCE and OTHER are directories of ISO or ANSI "
        "minutiae records or images (extracted as Enroll does), paired by file name without extension. "
        "Prints, for each side, the share of its minutiae with a minutia of the other side within "
        "--distance pixels and --angle degrees (and the share only found pointing the opposite way) as "
        "JSON.");
    auto options = std::make_shared<AgreementOptions>();
    cmd->add_option("REFERENCE", options->reference, "directory of records or images")->required();
    cmd->add_option("OTHER", options->other, "directory of records or images")->required();
    // CLI11 rejects distances outside 0 to 1000 pixels and angles outside 0 to 180 degrees before
    // the callback runs.
    cmd->add_option("--distance", options->distance, "pixels")
        ->check(CLI::Range(0.0, 1000.0))
        ->capture_default_str();
    cmd->add_option("--angle", options->angle_degrees, "degrees")
        ->check(CLI::Range(0.0, 180.0))
        ->capture_default_str();
    cmd->callback([options, &exit_code] { exit_code = run_agreement(*options); });
}

}  // namespace ridgewise::cli
