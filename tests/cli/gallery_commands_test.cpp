/*
 * Drives the gallery commands enroll, identify, verify, list and remove over one gallery file. The
 * suite makes two fingers of two impressions once with synth and removes them when it ends. The
 * first test follows one gallery through a refused duplicate, a ranked identification, the three
 * verify exit codes, a replacement and a removal. The second checks that failing commands exit
 * with 2, print nothing and never create the gallery.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/run_cli.h"

namespace ridgewise {
namespace {

using testing::run_cli;

class GalleryCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // One directory per process: ctest runs each test in its own, in parallel.
        dir_ =
            std::filesystem::path(::testing::TempDir()) / ("gallery-commands-" + std::to_string(::getpid()));
        // Clears any leftovers of an earlier run with the same pid before synth writes into the
        // directory.
        std::filesystem::remove_all(dir_);
        const auto run = run_cli({"synth", "--out", dir_.string(), "--fingers", "2", "--impressions", "2",
                                  "--seed", "4", "--size", "240x260"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    static std::string path(const std::string& name) { return (dir_ / name).string(); }
    static inline std::filesystem::path dir_;
};

TEST_F(GalleryCommands, EnrollIdentifyVerifyListAndRemove)
{
    const std::string db = path("people.db");
    // An id that looks like SQL must be stored and looked up as plain text by enroll, identify,
    // verify and remove alike.
    const std::string sneaky = "x'); DROP TABLE templates; --";
    EXPECT_EQ(run_cli({"enroll", "--db", db, "--id", "alice", path("101_1.bmp")}).exit_code, 0);
    EXPECT_EQ(run_cli({"enroll", "--db", db, "--id", sneaky, path("102_1.bmp")}).exit_code, 0);
    // Enrolling an id that already exists, without --replace, is refused with exit 2.
    const auto duplicate = run_cli({"enroll", "--db", db, "--id", "alice", path("102_1.bmp")});
    EXPECT_EQ(duplicate.exit_code, 2);
    EXPECT_NE(duplicate.err.find("\"alice\" is already enrolled"), std::string::npos) << duplicate.err;

    const auto identified = run_cli({"identify", "--db", db, path("101_2.bmp")});
    ASSERT_EQ(identified.exit_code, 0) << identified.err;
    const auto candidates = nlohmann::json::parse(identified.out).at("candidates");
    // The probe is finger 1's second impression: both templates come back, best score first, so
    // "alice" leads.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].at("id"), "alice");
    EXPECT_GE(candidates[0].at("score"), candidates[1].at("score"));
    EXPECT_EQ(candidates[1].at("id"), sneaky);

    // A negative number, 2^64 (one past the largest 64-bit unsigned value) and a word are all
    // refused with the same message.
    for (const std::string top : {"-1", "18446744073709551616", "two"}) {
        const auto refused = run_cli({"identify", "--db", db, "--top", top, path("101_2.bmp")});
        EXPECT_EQ(refused.exit_code, 2) << top;
        EXPECT_EQ(refused.out, "") << top;
        EXPECT_NE(refused.err.find("is not a whole number"), std::string::npos) << refused.err;
    }

    // Verify exits with 0 for a match, 1 for no match and 2 for an id that is not enrolled.
    EXPECT_EQ(run_cli({"verify", "--db", db, "--id", "alice", path("101_2.bmp")}).exit_code, 0);
    EXPECT_EQ(run_cli({"verify", "--db", db, "--id", sneaky, path("101_2.bmp")}).exit_code, 1);
    EXPECT_EQ(run_cli({"verify", "--db", db, "--id", "bob", path("101_2.bmp")}).exit_code, 2);

    // Replaced by finger 2, "alice" no longer verifies finger 1.
    EXPECT_EQ(run_cli({"enroll", "--db", db, "--id", "alice", "--replace", path("102_1.bmp")}).exit_code, 0);
    EXPECT_EQ(run_cli({"verify", "--db", db, "--id", "alice", path("101_2.bmp")}).exit_code, 1);

    EXPECT_EQ(run_cli({"remove", "--db", db, "--id", sneaky}).exit_code, 0);
    // Removing the same id again fails with 2, because it is already gone.
    EXPECT_EQ(run_cli({"remove", "--db", db, "--id", sneaky}).exit_code, 2);
    const auto listed = run_cli({"list", "--db", db});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const auto templates = nlohmann::json::parse(listed.out).at("templates");
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates[0].at("id"), "alice");
}

TEST_F(GalleryCommands, FailuresExitTwoAndCreateNothing)
{
    const std::string missing = path("missing.db");
    // Each case must fail before anything is written: a missing gallery, a missing image, an empty
    // id and an empty gallery path; after each case the gallery file must still not exist.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"identify", "--db", missing, path("101_2.bmp")},
             {"list", "--db", missing},
             {"remove", "--db", missing, "--id", "a"},
             {"verify", "--db", missing, "--id", "a", path("101_2.bmp")},
             {"enroll", "--db", missing, "--id", "a", path("no-such.bmp")},
             {"enroll", "--db", missing, "--id", "", path("101_1.bmp")},
             {"enroll", "--db", "", "--id", "a", path("101_1.bmp")},
         }) {
        const auto run = run_cli(args);
        EXPECT_EQ(run.exit_code, 2) << args[0] << ": " << run.err;
        EXPECT_EQ(run.out, "") << args[0];
        EXPECT_FALSE(std::filesystem::exists(missing)) << args[0];
    }
    const auto notes = path("notes.txt");
    // A text file long enough to be read as a header; enroll must refuse it and name the file.
    std::ofstream(notes)
        << "not a gallery at all, just some text that is long enough to look like a header\n";
    const auto run = run_cli({"enroll", "--db", notes, "--id", "a", path("101_1.bmp")});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(notes), std::string::npos) << run.err;
}

}  // namespace
}  // namespace ridgewise
