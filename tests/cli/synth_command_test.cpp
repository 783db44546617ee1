/*
 * Drives the synth and eval-minutiae commands through run_cli. The synth tests check that each
 * bitmap comes with a JSON truth file whose minutiae lie within range, and that a seed reproduces
 * the same files. They also check that bad options exit 2 without creating the output folder. The
 * eval-minutiae tests score a synthesised set and expect an empty, missing or looping folder to
 * exit 2. They also expect a single bad ground-truth value to be refused with an error naming its
 * key.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/run_cli.h"
#include "image/bitmap.h"

namespace ridgewise {
namespace {

using testing::run_cli;
using testing::slurp;

std::filesystem::path fresh_dir(const std::string& name)
{
    // One folder per process: test runs side by side must not share it.
    const auto dir = std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

TEST(SynthCommand, WritesBitmapsAndTruthPerImpressionRepeatably)
{
    const auto dir = fresh_dir("synth-set");
    const auto run = run_cli({"synth", "--out", dir.string(), "--fingers", "2", "--impressions", "2",
                              "--seed", "9", "--size", "130x150"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Two fingers with two impressions each gives 4 images, named 101_1 to 102_2 below.
    EXPECT_EQ(nlohmann::json::parse(run.out).at("images"), 4);
    for (const char* stem : {"101_1", "101_2", "102_1", "102_2"}) {
        ImageRecord record;
        // Each bitmap is loaded with the library's own loader, and its file size must match --size
        // 130x150.
        const auto load = load_bitmap_file(record, (dir / (std::string(stem) + ".bmp")).string());
        ASSERT_TRUE(load.ok()) << stem << ": " << load.message;
        EXPECT_EQ(record.file_width, 130);
        EXPECT_EQ(record.file_height, 150);
        const auto truth = nlohmann::json::parse(slurp(dir / (std::string(stem) + ".json")));
        EXPECT_EQ(truth.at("width"), 130);
        ASSERT_FALSE(truth.at("minutiae").empty()) << stem;
        for (const auto& m : truth.at("minutiae")) {
            EXPECT_TRUE(m.at("x") >= 0 && m.at("x") < 130 && m.at("y") >= 0 && m.at("y") < 150) << m;
            // Directions must lie in 0..31, and types must be 0 or 1.
            EXPECT_TRUE(m.at("direction") >= 0 && m.at("direction") < 32) << m;
            EXPECT_TRUE(m.at("type") == 0 || m.at("type") == 1) << m;
        }
    }
    // A second run with the same seed but only one finger must give identical files for 101_2, so
    // an impression does not depend on how many fingers were asked for.
    const auto again = fresh_dir("synth-again");
    ASSERT_EQ(run_cli({"synth", "--out", again.string(), "--fingers", "1", "--impressions", "2", "--seed",
                       "9", "--size", "130x150"})
                  .exit_code,
              0);
    EXPECT_EQ(slurp(again / "101_2.bmp"), slurp(dir / "101_2.bmp"));
    EXPECT_EQ(slurp(again / "101_2.json"), slurp(dir / "101_2.json"));
}

TEST(SynthCommand, BadOptionsAreRefusedWithoutWritingAnything)
{
    const auto dir = fresh_dir("synth-bad");
    // Each of these must exit 2: a size with no height, a 40x40 size, zero fingers, a negative
    // seed, a seed of 2^64 (beyond 64-bit unsigned), a seed in exponent notation, and no --out at
    // all.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"synth", "--out", dir.string(), "--size", "300"},
             {"synth", "--out", dir.string(), "--size", "40x40"},
             {"synth", "--out", dir.string(), "--fingers", "0"},
             {"synth", "--out", dir.string(), "--seed", "-1"},
             {"synth", "--out", dir.string(), "--seed", "18446744073709551616"},
             {"synth", "--out", dir.string(), "--seed", "1e3"},
             {"synth", "--fingers", "2"}}) {
        const auto run = run_cli(args);
        EXPECT_EQ(run.exit_code, 2) << args.back();
        EXPECT_FALSE(run.err.empty());
    }
    // None of the refused runs may have created the output folder.
    EXPECT_FALSE(std::filesystem::exists(dir));

    const auto blocker = fresh_dir("synth-blocker");
    // A plain file at the blocker path makes blocker/sub impossible to create, and the error must
    // name that path.
    std::ofstream(blocker) << "a file, not a directory";
    const auto run = run_cli({"synth", "--out", (blocker / "sub").string(), "--fingers", "1"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("sub"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace ridgewise

namespace ridgewise {
namespace {

TEST(EvalMinutiaeCommand, ScoresAGeneratedSetAndRefusesAnEmptyOne)
{
    const auto dir = fresh_dir("eval-minutiae-set");
    // No --seed is given, so only counts and ranges are checked, not exact values.
    ASSERT_EQ(testing::run_cli({"synth", "--out", dir.string(), "--fingers", "1", "--impressions", "2",
                                "--size", "160x180"})
                  .exit_code,
              0);
    // Only FINGER_IMPRESSION.bmp names are prints; these copies, with their truth beside them, are not.
    std::filesystem::path print;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".bmp") print = entry.path();
    ASSERT_FALSE(print.empty());
    // Each stem breaks the finger-impression naming pattern in a different way.
    for (const std::string stem : {"a1_1", "1_", "_1", "1-1", "1_1x"}) {
        std::filesystem::copy_file(print, dir / (stem + ".bmp"));
        std::filesystem::copy_file(std::filesystem::path(print).replace_extension(".json"),
                                   dir / (stem + ".json"));
    }
    const auto run = testing::run_cli({"eval-minutiae", dir.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto report = nlohmann::json::parse(run.out);
    // Only the two synthesised impressions count; the five copies with their truth files are not
    // read as prints.
    EXPECT_EQ(report.at("images"), 2);
    EXPECT_EQ(report.at("failed"), 0);
    EXPECT_GT(report.at("truth"), 0);
    const double precision = report.at("precision");
    const double recall = report.at("recall");
    // Precision and recall are ratios, so each must lie in [0, 1].
    EXPECT_TRUE(precision >= 0.0 && precision <= 1.0 && recall >= 0.0 && recall <= 1.0);

    const auto empty = fresh_dir("eval-minutiae-empty");
    std::filesystem::create_directories(empty);
    // An empty folder and a missing one must both exit 2.
    EXPECT_EQ(testing::run_cli({"eval-minutiae", empty.string()}).exit_code, 2);
    EXPECT_EQ(testing::run_cli({"eval-minutiae", (empty / "missing").string()}).exit_code, 2);
}

TEST(EvalMinutiaeCommand, AFolderThatCannotBeReadIsAClearError)
{
    const auto dir = fresh_dir("eval-minutiae-loop");
    std::filesystem::create_directories(dir);
    // a and b point at each other, so following a never reaches a real directory. eval-minutiae
    // must fail with exit 2 and name the path it was given.
    std::filesystem::create_directory_symlink(dir / "b", dir / "a");
    std::filesystem::create_directory_symlink(dir / "a", dir / "b");
    const auto run = testing::run_cli({"eval-minutiae", (dir / "a").string()});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find((dir / "a").string()), std::string::npos) << run.err;
}

TEST(EvalMinutiaeCommand, GroundTruthOutOfRangeIsRefusedPerImage)
{
    const auto dir = fresh_dir("eval-minutiae-truth");
    ASSERT_EQ(testing::run_cli({"synth", "--out", dir.string(), "--fingers", "1", "--impressions", "1",
                                "--size", "160x180"})
                  .exit_code,
              0);
    const auto truth_path = dir / "101_1.json";
    auto truth = nlohmann::json::parse(std::ifstream(truth_path));
    ASSERT_FALSE(truth.at("minutiae").empty());
    // Each pair sets one key of the first minutia. The direction values are the 32-bit minimum, 32
    // (just past 31) and a fraction. The others are type 2, an x far beyond any integer range, and
    // y as a string.
    const std::vector<std::pair<const char*, nlohmann::json>> bad{
        {"direction", -2147483648LL},
        {"direction", 32},
        {"direction", 1.5},
        {"type", 2},
        {"x", 1e300},
        {"y", "12"},
    };
    for (const auto& [key, value] : bad) {
        auto changed = truth;
        changed["minutiae"][0][key] = value;
        // The file is rewritten each time from the unchanged original, so only one field is bad
        // per run.
        std::ofstream(truth_path) << changed.dump();
        const auto run = testing::run_cli({"eval-minutiae", dir.string()});
        EXPECT_EQ(run.exit_code, 2) << key << " " << value.dump();
        EXPECT_NE(run.err.find("bad ground truth"), std::string::npos) << run.err;
        // The error must name the offending key as well as report bad ground truth.
        EXPECT_NE(run.err.find(key), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace ridgewise
