/*
 * Registers the synth subcommand. For each finger it builds a master print from the seed, derives
 * each impression from it, and writes a bitmap plus a ground-truth JSON file named
 * finger_impression. Fingers are numbered from 101 and impressions from 1. A summary JSON goes to
 * stdout at the end. --size is parsed and range-checked first. Any write failure stops the run
 * with kExitError, and files already written are left in place.
 */
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/whole_number.h"
#include "image/bitmap_writer.h"
#include "synth/finger_set.h"

namespace ridgewise::cli {

namespace {

// Finger index 0 becomes 101; the --fingers limit of 899 keeps numbers at 999 or below.
constexpr int kFirstFingerNumber = 101;

struct SynthOptions {
    std::string out;
    int fingers = 10;
    int impressions = 8;
    std::uint64_t seed = 1;
    // Parsed and checked in run_synth, not by CLI11.
    std::string size = "300x300";
};

nlohmann::json truth_json(const synth::Impression& impression, const synth::MasterPrint& master,
                          int finger_number, int impression_number)
{
    nlohmann::json minutiae = nlohmann::json::array();
    for (const synth::SynthMinutia& m : impression.minutiae) {
        // Positions are rounded to the nearest pixel, and angles are converted to direction steps
        // by synth::direction_steps.
        minutiae.push_back({{"x", std::lround(m.x)},
                            {"y", std::lround(m.y)},
                            {"direction", synth::direction_steps(m.angle)},
                            {"type", m.type}});
    }
    // nlohmann::json keeps keys sorted, so format_truth writes class, coordinates, direction,
    // finger, height, impression, type, width, then minutiae last.
    return {{"finger", finger_number},
            {"impression", impression_number},
            {"width", impression.width},
            {"height", impression.height},
            {"class", synth::finger_class_name(master.model.finger_class)},
            {"coordinates",
             "x is the column from the left; y is the row from the TOP of the picture "
             "(the bitmap file stores the bottom row first)"},
            {"direction",
             "0..31 in steps of 11.25 degrees; 0 points to the top of the picture, values grow clockwise; "
             "it points into the ridge (ending) or valley (bifurcation) that ends at the minutia"},
            {"type", "1 ridge ending, 0 bifurcation"},
            {"minutiae", minutiae}};
}

// One field a line and one minutia a line: easy to read and to diff.
std::string format_truth(const nlohmann::json& truth)
{
    std::string text = "{\n";
    for (auto it = truth.begin(); it != truth.end(); ++it) {
        if (it.key() == "minutiae") continue;
        // Each field except minutiae goes on its own line, with the key escaped through json_text
        // like the value.
        text += " " + json_text(nlohmann::json(it.key())) + ": " + json_text(it.value()) + ",\n";
    }
    text += " \"minutiae\": [";
    const auto& minutiae = truth.at("minutiae");
    // The first minutia starts a new line without a comma and later ones are prefixed with a
    // comma. With no minutiae the array prints as "[\n ]", still valid JSON.
    for (std::size_t i = 0; i < minutiae.size(); ++i)
        text += (i == 0 ? "\n  " : ",\n  ") + json_text(minutiae[i]);
    text += "\n ]\n}\n";
    return text;
}

int run_synth(const SynthOptions& options)
{
    // regex_match must cover the whole string: "300x300" matches, while "300X300" or "300x300px"
    // do not. At most four digits each keeps stoi from overflowing.
    const std::regex size_pattern(R"((\d{1,4})x(\d{1,4}))");
    std::smatch match;
    if (!std::regex_match(options.size, match, size_pattern)) {
        std::cerr << "--size must look like 300x300\n";
        return kExitError;
    }
    const int width = std::stoi(match[1]);
    const int height = std::stoi(match[2]);
    // Sizes outside 96 to 2000 pixels in either direction are rejected before any directory is
    // created.
    if (width < 96 || height < 96 || width > 2000 || height > 2000) {
        std::cerr << "--size: width and height must lie between 96 and 2000 pixels\n";
        return kExitError;
    }
    const std::filesystem::path dir(options.out);
    std::error_code error;
    // An existing directory is not an error; existing files with the same names are overwritten.
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::cerr << "cannot create directory '" << dir.string() << "': " << error.message() << "\n";
        return kExitError;
    }
    int written = 0;
    for (int finger = 0; finger < options.fingers; ++finger) {
        // The master depends only on seed, finger index and size, so every impression of a finger
        // shares it.
        const synth::MasterPrint master = synth::master_of_finger(options.seed, finger, width, height);
        for (int k = 0; k < options.impressions; ++k) {
            const synth::Impression impression =
                synth::impression_of_finger(master, options.seed, finger, k, width, height);
            const std::string stem =
                std::to_string(kFirstFingerNumber + finger) + "_" + std::to_string(k + 1);
            try {
                write_bitmap_file_top_down(dir / (stem + ".bmp"), width, height, impression.pixels);
            } catch (const std::exception& e) {
                std::cerr << e.what() << "\n";
                return kExitError;
            }
            std::ofstream json(dir / (stem + ".json"));
            json << format_truth(truth_json(impression, master, kFirstFingerNumber + finger, k + 1));
            json.close();
            // Testing after close also catches failures that occur only when the buffered text is
            // flushed.
            if (!json) {
                std::cerr << "cannot write '" << (dir / (stem + ".json")).string() << "'\n";
                return kExitError;
            }
            ++written;
        }
    }
    // On success, images equals fingers times impressions, for example 10 × 8 = 80 with the
    // defaults.
    nlohmann::json summary = {{"out", dir.string()},
                              {"fingers", options.fingers},
                              {"impressions", options.impressions},
                              {"seed", options.seed},
                              {"width", width},
                              {"height", height},
                              {"images", written}};
    std::cout << json_text(summary) << "\n";
    return kExitOk;
}

}  // namespace

void add_synth_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand(
        "synth",
        "Generate synthetic fingerprints: FINGER_IMPRESSION.bmp (8-bit grey, 500 dpi look) and "
        "FINGER_IMPRESSION.json with the ground-truth minutiae, fingers numbered from 101");
    auto options = std::make_shared<SynthOptions>();
    cmd->add_option("--out", options->out, "Directory to write into (created if missing)")->required();
    // Caps keep finger numbers at three digits and impressions at 1 to 99.
    cmd->add_option("--fingers", options->fingers, "Number of fingers")->check(CLI::Range(1, 899));
    cmd->add_option("--impressions", options->impressions, "Impressions of each finger")
        ->check(CLI::Range(1, 99));
    cmd->add_option("--seed", options->seed, "Seed: the same seed gives the same set")->check(whole_number());
    cmd->add_option("--size", options->size, "Picture size WxH in pixels (96 to 2000)");
    cmd->callback([options, &exit_code] { exit_code = run_synth(*options); });
}

}  // namespace ridgewise::cli
