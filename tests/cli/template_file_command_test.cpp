/*
 * Runs the command-line tool end to end against one shared folder. The suite setup synthesizes
 * bitmaps with a fixed seed and turns three of them into template files, and each test then reads
 * those files through verify or template. The tests check that a template file can replace its
 * image with the same score and exit code. They also check that a damaged or unwritable file ends
 * with exit code 2 and a message naming its path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/run_cli.h"

namespace ridgewise {
namespace {

using testing::run_cli;

class TemplateFileCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // One directory per process: ctest runs each test in its own, in parallel.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("template-file-commands-" + std::to_string(::getpid()));
        // Removes whatever an earlier run with the same process id left behind, so setup starts
        // from an empty folder.
        std::filesystem::remove_all(dir_);
        const auto run = run_cli({"synth", "--out", dir_.string(), "--fingers", "2", "--impressions", "2",
                                  "--seed", "9", "--size", "240x260"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // Each listed bitmap gets a .rwt template file beside it under the same name; a failure
        // here stops setup before any test reads the files.
        for (const char* name : {"101_1", "101_2", "102_1"}) {
            const auto made = run_cli({"template", path(name) + ".bmp", "-o", path(name) + ".rwt"});
            ASSERT_EQ(made.exit_code, 0) << made.err;
        }
    }
    // Removes the shared folder once the whole suite has run.
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    static std::string path(const std::string& name) { return (dir_ / name).string(); }
    static inline std::filesystem::path dir_;
};

TEST_F(TemplateFileCommands, VerifyScoresATemplateFileAsTheImageItCameFrom)
{
    // For each image pair, the image-to-image run gives the reference score and exit code, and the
    // three mixes of template and image inputs must reproduce both.
    for (const auto& [a, b] : {std::pair{"101_1", "101_2"}, std::pair{"102_1", "101_2"}}) {
        const auto images = run_cli({"verify", path(a) + ".bmp", path(b) + ".bmp"});
        // Exit code 2 marks an error; any other code is a verdict, which the template runs must
        // match.
        ASSERT_NE(images.exit_code, 2) << images.err;
        const int score = nlohmann::json::parse(images.out).at("score");
        for (const auto& [enrolled, tested] :
             {std::pair{".rwt", ".bmp"}, {".bmp", ".rwt"}, {".rwt", ".rwt"}}) {
            const auto run = run_cli({"verify", path(a) + enrolled, path(b) + tested});
            EXPECT_EQ(run.exit_code, images.exit_code) << run.err;
            const auto json = nlohmann::json::parse(run.out);
            EXPECT_EQ(json.at("score"), score) << a << enrolled << " " << b << tested;
            // The enrolled field echoes the first path exactly as given, extension included.
            EXPECT_EQ(json.at("enrolled"), path(a) + enrolled);
        }
    }
}

TEST_F(TemplateFileCommands, ADamagedTemplateFileIsAnErrorNamingIt)
{
    const std::string damaged = path("damaged.rwt");
    std::filesystem::copy_file(path("101_1.rwt"), damaged, std::filesystem::copy_options::overwrite_existing);
    // Cutting the last 3 bytes leaves a file that exists but cannot be read as a whole template.
    std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) - 3);
    const auto run = run_cli({"verify", damaged, path("101_2.bmp")});
    EXPECT_EQ(run.exit_code, 2);
    // An error prints nothing to standard output, so no partial JSON reaches a reader.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(damaged + " is a damaged template file"), std::string::npos) << run.err;
}

TEST_F(TemplateFileCommands, AnUnwritableOutputIsAnError)
{
    // The folder no-such-dir is never created, so writing the template must fail.
    const auto run = run_cli({"template", path("101_1.bmp"), "-o", path("no-such-dir/t.rwt")});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(path("no-such-dir/t.rwt") + " could not be written"), std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace ridgewise
