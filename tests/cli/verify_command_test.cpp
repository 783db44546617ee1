/*
 * Drives the verify and template commands on bitmaps synthesized once per test process, plus a
 * ten-byte file that is too short to read. The first test checks the lines printed to standard
 * error when either input cannot be read or is missing. In each of those cases the exit code is 2
 * and standard output stays empty. The second test checks the shape of the JSON that template
 * prints for an enrolled image.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include <unistd.h>

#include "cli/run_cli.h"

namespace ridgewise {
namespace {

using testing::run_cli;

class VerifyCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // ctest runs each test in its own process, possibly side by side: one folder each.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("verify-command-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        const auto run = run_cli({"synth", "--out", dir_.string(), "--fingers", "2", "--impressions", "2",
                                  "--seed", "5", "--size", "240x260"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // Ten bytes beginning with BM: the file exists and starts like a bitmap but is too short
        // to hold one, so it fails at reading rather than at lookup.
        std::ofstream(dir_ / "ten.bmp") << "BM34567890";
    }
    static std::string path(const char* name) { return (dir_ / name).string(); }
    static inline std::filesystem::path dir_;
};

TEST_F(VerifyCommand, UnreadableFilesEndWithTheSessionsMessagesAndExitTwo)
{
    // A file error ends the command by itself: no follow-up message.
    struct Case {
        std::string enrolled, tested, said;
        // True when the reading error is followed by the session's own outcome line; only the
        // false case is checked, by the absence of Complete.
        bool follow_up;
    };
    // An unreadable enrolled file names the file and reports enrollment incomplete, an unreadable
    // tested file reports verification failed, and a missing file gives only the not-found line.
    const std::vector<Case> cases{
        {path("ten.bmp"), path("101_1.bmp"),
         "Can't Read From The File 1\n" + path("ten.bmp") + "\nEnrollment 'NOT' Complete\n", true},
        {path("101_1.bmp"), path("ten.bmp"), "Can't Read From The File 1\nVerification Failed\n", true},
        {path("missing.bmp"), path("101_1.bmp"), path("missing.bmp") + " was not found.\n", false},
    };
    for (const Case& c : cases) {
        const auto run = run_cli({"verify", c.enrolled, c.tested});
        EXPECT_EQ(run.exit_code, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        if (!c.follow_up) {
            EXPECT_EQ(run.err.find("Complete"), std::string::npos) << run.err;
        }
    }
}

TEST_F(VerifyCommand, TemplatePrintsTheEnrolledTemplateAsJson)
{
    const auto run = run_cli({"template", path("101_1.bmp")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json.at("image"), path("101_1.bmp"));
    const auto& entries = json.at("entries");
    EXPECT_EQ(json.at("count"), entries.size());
    for (const auto& e : entries) {
        // Each entry lists 8 neighbour indices with one ridge count per neighbour, and its
        // direction lies in 0..31.
        EXPECT_EQ(e.at("neighbours").size(), 8u);
        EXPECT_EQ(e.at("ridge_counts").size(), 8u);
        EXPECT_TRUE(e.at("direction") >= 0 && e.at("direction") < 32);
        // Only the first neighbour is checked to index into the entry list.
        EXPECT_LT(e.at("neighbours").at(0), entries.size());
    }
    // The unreadable file fails template just as it fails verify.
    EXPECT_EQ(run_cli({"template", path("ten.bmp")}).exit_code, 2);
}

}  // namespace
}  // namespace ridgewise
