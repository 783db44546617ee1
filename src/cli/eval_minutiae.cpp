/*
 * Adds the eval-minutiae subcommand, which measures minutia detection against ground truth stored
 * beside each bitmap. run_eval_minutiae collects every numbered .bmp that has a .json of the same
 * stem, sorts them, and sends each through evaluate_image. There, read_truth parses and
 * range-checks the true minutiae, detect_in_file extracts minutiae as Enroll does and turns them
 * into the truth's top-down convention, and pair_minutiae matches the two lists within the
 * distance and angle limits. Counts and error sums are pooled over the images that succeeded. The
 * pooled ratios are printed as JSON on stdout and as one summary line on stderr.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "detect/find_minutiae.h"
#include "eval/evaluation.h"
#include "image/bitmap.h"
#include "image/detector.h"
#include "image/image_formats.h"
#include "image/prepare.h"
#include "match/border_filter.h"
#include "synth/minutiae_pairing.h"

namespace ridgewise::cli {

namespace {

struct EvalMinutiaeOptions {
    std::string dir;
    // The defaults are what the options start from; CLI11 limits distance to 0 to 100 pixels and
    // angle to 0 to 180 degrees.
    double max_distance = 12.0;
    double max_angle = 30.0;
};

// ok becomes true only when both truth and detection succeeded, and then pairing holds the result;
// otherwise error says why.
struct ImageOutcome {
    std::string name;
    bool ok = false;
    std::string error;
    synth::PairingResult pairing;
};

std::vector<synth::PlacedMinutia> read_truth(const std::filesystem::path& path)
{
    // An unreadable or malformed file makes parse throw, and a missing key makes at() throw;
    // evaluate_image catches both and reports a bad ground truth.
    std::ifstream in(path);
    const auto truth = nlohmann::json::parse(in);
    std::vector<synth::PlacedMinutia> minutiae;
    // Checked before any arithmetic: a direction of -2^31 or a coordinate of 1e999 must not reach it.
    const auto whole = [](const nlohmann::json& m, const char* key, int low, int high) {
        const nlohmann::json& value = m.at(key);
        // Only integer JSON numbers pass, so 3.0 is refused; direction must lie in 0 to 31 and
        // type in 0 to 1.
        if (!value.is_number_integer() || value.get<std::int64_t>() < low || value.get<std::int64_t>() > high)
            throw std::invalid_argument(std::string(key) + " " + value.dump() +
                                        " is not a whole number from " + std::to_string(low) + " to " +
                                        std::to_string(high));
        return static_cast<int>(value.get<std::int64_t>());
    };
    const auto coordinate = [](const nlohmann::json& m, const char* key) {
        const nlohmann::json& value = m.at(key);
        // Any finite number within plus or minus 1e6 is accepted, fractions included; an infinite
        // value, a larger magnitude or a non-number throws.
        if (!value.is_number() || !std::isfinite(value.get<double>()) || std::abs(value.get<double>()) > 1e6)
            throw std::invalid_argument(std::string(key) + " " + value.dump() +
                                        " is not a usable coordinate");
        return value.get<double>();
    };
    // The top-level "minutiae" array must exist; each element becomes x, y, direction and type, in
    // that order.
    for (const auto& m : truth.at("minutiae")) {
        minutiae.push_back(
            {coordinate(m, "x"), coordinate(m, "y"), whole(m, "direction", 0, 31), whole(m, "type", 0, 1)});
    }
    return minutiae;
}

// What Enroll extracts from the file (after the border filter), in the
// picture's top-down rows.
bool detect_in_file(const std::filesystem::path& path, std::vector<synth::PlacedMinutia>& found,
                    std::string& error)
{
    ImageRecord record;
    std::unique_ptr<DetectorOutput> outputs;
    // An empty error string means success, and outputs is read only after that check.
    error = extract_print_minutiae(path.string(), find_minutiae_detector(), record, outputs);
    if (!error.empty()) return false;
    const MinutiaList& minutiae = outputs->minutiae;
    // The detector counts rows as stored in the file, bottom row first: turn
    // positions and directions upside down to meet the truth's convention.
    for (const Minutia& m : minutiae.items()) {
        found.push_back(
            {double(m.x), double(record.file_height - 1 - m.y), (16 - m.direction + 32) % 32, m.type});
    }
    return true;
}

ImageOutcome evaluate_image(const std::filesystem::path& bmp, const std::filesystem::path& json,
                            const synth::PairingLimits& limits)
{
    ImageOutcome outcome;
    outcome.name = bmp.filename().string();
    std::vector<synth::PlacedMinutia> truth;
    try {
        // The truth is read first, so a bad .json skips the slower detection altogether.
        truth = read_truth(json);
    } catch (const std::exception& e) {
        outcome.error = "bad ground truth " + json.string() + ": " + e.what();
        return outcome;
    }
    std::vector<synth::PlacedMinutia> found;
    // detect_in_file writes any failure straight into outcome.error, and ok stays false.
    if (!detect_in_file(bmp, found, outcome.error)) return outcome;
    outcome.pairing = synth::pair_minutiae(truth, found, limits);
    outcome.ok = true;
    return outcome;
}

double ratio(double a, double b)
{
    // A zero denominator gives 0.0, so a set with nothing detected reports precision 0 instead of
    // dividing by zero.
    return b > 0 ? a / b : 0.0;
}

namespace {

// Names like 101_3.bmp: digits, an underscore, digits, ".bmp".
bool is_numbered_bitmap(std::string_view name)
{
    // Tracing "101_3.bmp": the first digit run ends at 3, the '_' moves at to 4, the second run
    // ends at 5, and the rest is exactly ".bmp". "101_.bmp" fails at the second run, and ".BMP"
    // fails the case-sensitive comparison.
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
        return at > start;
    };
    // The at == name.size() test keeps name[at++] in range when the name is nothing but digits.
    if (!digits() || at == name.size() || name[at++] != '_' || !digits()) return false;
    return name.substr(at) == ".bmp";
}

}  // namespace

int run_eval_minutiae(const EvalMinutiaeOptions& options)
{
    const std::filesystem::path dir(options.dir);
    std::error_code error;
    // The error_code overloads keep filesystem failures from throwing; a missing, non-directory or
    // unreadable path ends in exit 2, with the system's reason when one is known.
    if (!std::filesystem::is_directory(dir, error)) {
        std::cerr << "not a directory: " << dir.string() << (error ? " (" + error.message() + ")" : "")
                  << "\n";
        return kExitError;
    }
    std::vector<std::filesystem::path> images;
    std::filesystem::directory_iterator entry(dir, error), end;
    // Iteration stops at the first read error, which is then reported rather than evaluating the
    // partial list.
    for (; !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        std::error_code ignored;
        // A failed existence check on the .json counts as absent, so that image is simply left
        // out.
        if (is_numbered_bitmap(name) &&
            std::filesystem::exists(dir / (entry->path().stem().string() + ".json"), ignored)) {
            images.push_back(entry->path());
        }
    }
    if (error) {
        std::cerr << dir.string() << " could not be read: " << error.message() << ".\n";
        return kExitError;
    }
    // Sorting fixes both the evaluation order and the order of per_image, whatever order the
    // directory lists its files in.
    std::sort(images.begin(), images.end());
    if (images.empty()) {
        std::cerr << "no FINGER_IMPRESSION.bmp with a .json of ground truth in " << dir.string() << "\n";
        return kExitError;
    }

    const synth::PairingLimits limits{options.max_distance, options.max_angle};
    nlohmann::json per_image = nlohmann::json::array();
    int failed = 0;
    long truth = 0, detected = 0, paired = 0, same_type = 0, reversed = 0;
    double direction_error = 0.0, distance = 0.0;
    for (const auto& bmp : images) {
        const ImageOutcome o =
            evaluate_image(bmp, bmp.parent_path() / (bmp.stem().string() + ".json"), limits);
        // A failed image is reported on stderr and listed with its error in per_image, but it adds
        // nothing to the totals.
        if (!o.ok) {
            ++failed;
            std::cerr << o.name << ": " << o.error << "\n";
            per_image.push_back({{"image", o.name}, {"error", o.error}});
            continue;
        }
        const auto& p = o.pairing;
        // Pooling counts over images weights every minutia equally; the ratios below are not
        // averages of per-image rates.
        truth += p.truth_count;
        detected += p.detected_count;
        paired += static_cast<long>(p.pairs.size());
        same_type += p.same_type;
        reversed += p.reversed;
        direction_error += p.direction_error_sum;
        distance += p.distance_sum;
        per_image.push_back({{"image", o.name},
                             {"truth", p.truth_count},
                             {"detected", p.detected_count},
                             {"paired", p.pairs.size()}});
    }
    // Example: 90 pairs out of 100 detected and 120 true minutiae give precision 0.9 and recall
    // 0.75; the mean errors divide the summed errors by the 90 pairs.
    const nlohmann::json report = {{"dir", dir.string()},
                                   {"images", images.size()},
                                   {"failed", failed},
                                   {"max_distance", options.max_distance},
                                   {"max_angle_degrees", options.max_angle},
                                   {"truth", truth},
                                   {"detected", detected},
                                   {"paired", paired},
                                   {"precision", ratio(paired, detected)},
                                   {"recall", ratio(paired, truth)},
                                   {"mean_direction_error_degrees", ratio(direction_error, paired)},
                                   {"mean_position_error_pixels", ratio(distance, paired)},
                                   {"type_agreement", ratio(same_type, paired)},
                                   {"reversed_direction", reversed},
                                   {"per_image", per_image}};
    std::cout << json_text(report, 1) << "\n";
    // snprintf writes at most 256 bytes into the buffer, terminator included.
    char summary[256];
    std::snprintf(summary, sizeof summary,
                  "%zu images (%d failed): precision %.3f, recall %.3f, direction error %.1f deg, "
                  "position error %.1f px, types agree %.3f\n",
                  images.size(), failed, ratio(paired, detected), ratio(paired, truth),
                  ratio(direction_error, paired), ratio(distance, paired), ratio(same_type, paired));
    std::cerr << summary;
    // Exit 2 only when every image failed; the list is non-empty here, so one success is enough
    // for exit 0.
    return failed == static_cast<int>(images.size()) ? kExitError : kExitOk;
}

}  // namespace

void add_eval_minutiae_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand(
        "eval-minutiae",
        "Measure the detector against ground truth: every FINGER_IMPRESSION.bmp of DIR with a "
        "FINGER_IMPRESSION.json (as written by synth) is extracted as Enroll does and its minutiae paired "
        "one to one with the true ones; prints precision, recall and direction error as JSON");
    // Shared with the callback so that the fields CLI11 fills outlive this function.
    auto options = std::make_shared<EvalMinutiaeOptions>();
    cmd->add_option("DIR", options->dir, "Directory of images and ground truth")->required();
    cmd->add_option("--max-distance", options->max_distance, "Pairing distance in pixels")
        ->check(CLI::Range(0.0, 100.0));
    cmd->add_option("--max-angle", options->max_angle, "Pairing angle in degrees")
        ->check(CLI::Range(0.0, 180.0));
    cmd->callback([options, &exit_code] { exit_code = run_eval_minutiae(*options); });
}

}  // namespace ridgewise::cli
