/*
 * Covers finger minutiae records in ISO and ANSI formats across the template, verify, identify,
 * enroll, list and eval commands. SetUpTestSuite synthesises two fingers with two impressions
 * each, then writes records of 101_1, 101_2 and 102_1 in both formats into per-format
 * subdirectories. All tests share that directory, and each names its own gallery or output file
 * within it. The tests expect records to be readable and convertible, and usable only by the
 * elastic matcher. A damaged record or a missing view must fail with exit 2 before any file
 * changes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/run_cli.h"

namespace ridgewise {
namespace {

using testing::run_cli;
using testing::slurp;

class RecordCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // One directory per process: ctest runs each test in its own, in parallel.
        dir_ =
            std::filesystem::path(::testing::TempDir()) / ("record-commands-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        const auto run = run_cli({"synth", "--out", dir_.string(), "--fingers", "2", "--impressions", "2",
                                  "--seed", "5", "--size", "240x260"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // Only these three prints get records; 102_2 stays an image only.
        for (const char* name : {"101_1", "101_2", "102_1"}) {
            for (const char* format : {"iso", "ansi"}) {
                // create_directories does nothing when the folder exists, so calling it every time
                // keeps the format folder ready before -o writes into it.
                std::filesystem::create_directories(dir_ / format);
                const auto made = run_cli(
                    {"template", path(name) + ".bmp", "--format", format, "-o", record(name, format)});
                ASSERT_EQ(made.exit_code, 0) << made.err;
            }
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    static std::string path(const std::string& name) { return (dir_ / name).string(); }
    // Records of each format in a directory of their own, as eval reads them.
    static std::string record(const std::string& name, const std::string& format)
    {
        return (dir_ / format / (name + "." + format)).string();
    }
    static inline std::filesystem::path dir_;
};

TEST_F(RecordCommands, TemplateWritesTheMinutiaeItPrintsInsideTheImage)
{
    // Without -o, the record's contents are printed as JSON. --dpi 1000 is reported as 394 on each
    // axis: 1000 / 2.54 ≈ 393.7, rounded, a per-centimetre resolution.
    const auto run = run_cli({"template", path("101_1.bmp"), "--format", "iso", "--dpi", "1000"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json.at("format"), "iso");
    EXPECT_EQ(json.at("width"), 240);
    EXPECT_EQ(json.at("height"), 260);
    EXPECT_EQ(json.at("resolution"), nlohmann::json::array({394, 394}));
    ASSERT_GT(json.at("count").get<int>(), 0);
    // Every minutia must lie inside the 240 by 260 image, with quality at most 100 and a type
    // other than "other".
    for (const auto& m : json.at("minutiae")) {
        EXPECT_LT(m.at("x").get<int>(), 240);
        EXPECT_LT(m.at("y").get<int>(), 260);
        EXPECT_LE(m.at("quality").get<int>(), 100);
        EXPECT_NE(m.at("type"), "other");
    }
    // Reading the fixture's ISO record back must give the same minutiae that the image produced
    // above.
    const auto back = run_cli({"template", record("101_1", "iso"), "--format", "iso"});
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(nlohmann::json::parse(back.out).at("minutiae"), json.at("minutiae"));
}

TEST_F(RecordCommands, AnsiToIsoToAnsiGivesBackTheSameBytes)
{
    ASSERT_EQ(
        run_cli({"template", record("101_2", "ansi"), "--format", "iso", "-o", path("via.iso")}).exit_code,
        0);
    // Converting ANSI to ISO and back must reproduce the original ANSI file byte for byte, so
    // neither conversion loses a field.
    ASSERT_EQ(run_cli({"template", path("via.iso"), "--format", "ansi", "-o", path("back.ansi")}).exit_code,
              0);
    EXPECT_EQ(slurp(path("back.ansi")), slurp(record("101_2", "ansi")));
}

TEST_F(RecordCommands, TheNeighbourMatcherSaysARecordLacksItsRidgeCounts)
{
    // No --matcher is given, so each command uses its default matcher. That matcher must refuse a
    // record on either side of verify and as an identify probe.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"verify", record("101_1", "iso"), path("101_2.bmp")},
          {"verify", path("101_1.bmp"), record("101_2", "ansi")},
          {"identify", "--db", path("gallery.db"), record("101_1", "iso")}}) {
        const auto run = run_cli(args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("is a finger minutiae record"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("ridge counts"), std::string::npos) << run.err;
    }
    // The refusal must come before the gallery is opened, so no gallery.db is left behind.
    EXPECT_FALSE(std::filesystem::exists(path("gallery.db")));
}

// Each gallery command that reads a print, with a record of each format and a
// truncated one: the records are read, the truncated one is refused naming
// it, and the gallery file keeps every byte.
TEST_F(RecordCommands, GalleryCommandsReadRecordsAndRefuseADamagedOneWritingNothing)
{
    const std::string db = path("commands.db");
    // The gallery starts with one print enrolled from an image, so identify and verify have
    // something to compare against.
    ASSERT_EQ(run_cli({"enroll", "--db", db, "--id", "image-102", path("102_1.bmp")}).exit_code, 0);
    const std::string truncated = path("truncated.ansi");
    std::filesystem::copy_file(record("101_1", "ansi"), truncated,
                               std::filesystem::copy_options::overwrite_existing);
    // Cutting the last 3 bytes gives a record that is short of its stated contents.
    std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) - 3);
    struct Input {
        std::string name;
        std::string file;
        bool readable;
    };
    for (const Input& input :
         {Input{"iso", record("101_2", "iso"), true}, Input{"ansi", record("101_2", "ansi"), true},
          Input{"truncated", truncated, false}}) {
        for (const std::vector<std::string>& args : {
                 std::vector<std::string>{"enroll", "--db", db, "--id", "record-" + input.name, input.file},
                 {"identify", "--db", db, "--matcher", "elastic", input.file},
                 {"verify", "--db", db, "--id", "image-102", "--matcher", "elastic", input.file},
             }) {
            SCOPED_TRACE(args[0] + " " + input.name);
            // The gallery's bytes are taken before each run, so a refused command can be shown to
            // leave them untouched.
            const std::string before = slurp(db);
            const auto run = run_cli(args);
            if (input.readable) {
                EXPECT_NE(run.exit_code, 2) << run.err;
                EXPECT_TRUE(nlohmann::json::accept(run.out)) << run.out;
                // A readable input is only checked for a non-refusal exit and JSON output; scores
                // are not compared here.
                continue;
            }
            EXPECT_EQ(run.exit_code, 2);
            EXPECT_EQ(run.out, "");
            // rfind with position 0 matches only at the start, so the message must begin with the
            // file's path.
            EXPECT_EQ(run.err.rfind(input.file + " is a damaged", 0), 0u) << run.err;
            EXPECT_EQ(slurp(db), before);
        }
    }
    // Three templates are expected: image-102 plus one enrolled from each readable record. The
    // truncated record's enroll added nothing.
    const auto listed = nlohmann::json::parse(run_cli({"list", "--db", db}).out).at("templates");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].at("id"), "image-102");
    // The print enrolled from an image serves both matchers, in this order. The record-enrolled
    // ones serve only elastic.
    EXPECT_EQ(listed[0].at("matchers"), nlohmann::json::array({"neighbour", "elastic"}));
    for (const std::size_t k : {1u, 2u}) {
        EXPECT_EQ(listed[k].at("matchers"), nlohmann::json::array({"elastic"}));
        EXPECT_GT(listed[k].at("count").get<int>(), 0);
    }
    const auto missing_view =
        run_cli({"enroll", "--db", path("never.db"), "--id", "a", "--view", "2", record("101_1", "iso")});
    EXPECT_EQ(missing_view.exit_code, 2);
    EXPECT_NE(missing_view.err.find("there is no view 2"), std::string::npos) << missing_view.err;
    EXPECT_FALSE(std::filesystem::exists(path("never.db")));
}

// A print enrolled from a record is found by the elastic matcher from an
// image or a record of the same finger; the neighbour matcher, which needs
// ridge counts, says it cannot compare it and searches the others.
TEST_F(RecordCommands, APrintEnrolledFromARecordIsFoundByTheElasticMatcherOnly)
{
    const std::string db = path("people.db");
    // alice is enrolled from an ISO record and bob from an image, so the gallery mixes both kinds.
    const auto enrolled = run_cli({"enroll", "--db", db, "--id", "alice", record("101_1", "iso")});
    ASSERT_EQ(enrolled.exit_code, 0) << enrolled.err;
    EXPECT_EQ(nlohmann::json::parse(enrolled.out).at("matchers"), nlohmann::json::array({"elastic"}));
    // Enrolling still succeeds, but stderr warns that only the elastic matcher can compare this
    // template.
    EXPECT_NE(enrolled.err.find("only --matcher elastic compares it"), std::string::npos) << enrolled.err;
    ASSERT_EQ(run_cli({"enroll", "--db", db, "--id", "bob", path("102_1.bmp")}).exit_code, 0);

    // The probe is another impression of alice's finger, once as an ANSI record and once as an
    // image. Both must rank alice first of the two candidates.
    for (const std::string& probe : {record("101_2", "ansi"), path("101_2.bmp")}) {
        const auto run = run_cli({"identify", "--db", db, "--matcher", "elastic", probe});
        ASSERT_NE(run.exit_code, 2) << run.err;
        const auto json = nlohmann::json::parse(run.out);
        EXPECT_EQ(json.at("not_comparable"), 0);
        ASSERT_EQ(json.at("candidates").size(), 2u);
        EXPECT_EQ(json.at("candidates")[0].at("id"), "alice") << probe;
    }
    // Each score comes from verify against one gallery id with the elastic matcher. The genuine id
    // must score higher than the impostor.
    const auto score = [&](const std::string& id) {
        const auto run =
            run_cli({"verify", "--db", db, "--id", id, "--matcher", "elastic", path("101_2.bmp")});
        EXPECT_NE(run.exit_code, 2) << run.err;
        return nlohmann::json::parse(run.out).at("score").get<double>();
    };
    EXPECT_GT(score("alice"), score("bob"));

    // With the default matcher and --exhaustive, alice's record-based template counts as not
    // comparable. So only bob is compared and returned, and stderr says how many were left out.
    const auto neighbour = run_cli({"identify", "--db", db, "--exhaustive", path("101_2.bmp")});
    ASSERT_NE(neighbour.exit_code, 2) << neighbour.err;
    const auto json = nlohmann::json::parse(neighbour.out);
    EXPECT_EQ(json.at("enrolled"), 2);
    EXPECT_EQ(json.at("compared"), 1);
    EXPECT_EQ(json.at("not_comparable"), 1);
    ASSERT_EQ(json.at("candidates").size(), 1u);
    EXPECT_EQ(json.at("candidates")[0].at("id"), "bob");
    EXPECT_NE(neighbour.err.find("the neighbour matcher leaves out 1 of its templates"), std::string::npos)
        << neighbour.err;

    const auto refused = run_cli({"verify", "--db", db, "--id", "alice", path("101_2.bmp")});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    // Verifying against alice with the default matcher is refused, and the message must start with
    // the gallery path and the quoted id.
    EXPECT_EQ(refused.err.rfind(db + ", id \"alice\", is a finger minutiae record", 0), 0u) << refused.err;
}

TEST_F(RecordCommands, ADamagedRecordOrAMissingViewIsAnErrorNamingTheFileAndNothingIsWritten)
{
    const std::string damaged = path("damaged.iso");
    std::filesystem::copy_file(record("101_1", "iso"), damaged,
                               std::filesystem::copy_options::overwrite_existing);
    // Same 3-byte truncation as in the gallery test, here applied to an ISO record.
    std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) - 3);
    const std::string output = path("never.ansi");
    // Both calls ask for an output file: the first reads a damaged record, the second asks for a
    // view the record lacks. Each message must start with the input path, args[1].
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"template", damaged, "--format", "ansi", "-o", output},
          {"template", record("101_1", "iso"), "--format", "ansi", "--view", "2", "-o", output}}) {
        const auto run = run_cli(args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(args[1], 0), 0u) << run.err;
    }
    // Without -o, the same failures still give their reasons; the damaged-record message names the
    // ISO/IEC 19794-2 format.
    EXPECT_NE(run_cli({"template", damaged, "--format", "iso"}).err.find("damaged ISO/IEC 19794-2"),
              std::string::npos);
    EXPECT_NE(run_cli({"template", record("101_1", "iso"), "--format", "iso", "--view", "2"})
                  .err.find("there is no view 2"),
              std::string::npos);
    // Neither failing call may have created the output file.
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(RecordCommands, TheElasticMatcherVerifiesRecordsAsTheImagesTheyCameFrom)
{
    const auto scored = [](const std::string& a, const std::string& b) {
        const auto run = run_cli({"verify", "--matcher", "elastic", a, b});
        EXPECT_NE(run.exit_code, 2) << run.err;
        return nlohmann::json::parse(run.out).at("score").get<double>();
    };
    // The genuine pair uses two ISO records of finger 101. The impostor pair uses ANSI records of
    // fingers 101 and 102, so each pair stays within one format.
    const double genuine = scored(record("101_1", "iso"), record("101_2", "iso"));
    const double impostor = scored(record("101_1", "ansi"), record("102_1", "ansi"));
    EXPECT_GT(genuine, impostor);
    // An image and a record of the same finger.
    EXPECT_GT(scored(path("101_1.bmp"), record("101_2", "ansi")), impostor);
}

TEST_F(RecordCommands, EvalScoresADirectoryOfRecordsWithTheElasticMatcherOnly)
{
    // The iso folder holds the three records. The report must show 3 images, none failing to
    // enrol, one genuine comparison (101_1 with 101_2) and one impostor comparison.
    const auto run = run_cli({"eval", "--matcher", "elastic", (dir_ / "iso").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json.at("images"), 3);
    EXPECT_EQ(json.at("failed_to_enrol"), 0);
    EXPECT_EQ(json.at("genuine_comparisons"), 1);
    EXPECT_EQ(json.at("impostor_comparisons"), 1);

    // Without --matcher elastic, eval on a folder of records is refused with a hint naming that
    // option.
    const auto neighbour = run_cli({"eval", (dir_ / "ansi").string()});
    EXPECT_EQ(neighbour.exit_code, 2);
    EXPECT_NE(neighbour.err.find("--matcher elastic"), std::string::npos) << neighbour.err;

    // A BMP copied in makes the folder mix records and images, which eval refuses. The copy is
    // removed straight after the run, so the folder again holds records only.
    std::filesystem::copy_file(path("102_1.bmp"), dir_ / "iso" / "103_1.bmp");
    const auto mixed = run_cli({"eval", "--matcher", "elastic", (dir_ / "iso").string()});
    std::filesystem::remove(dir_ / "iso" / "103_1.bmp");
    EXPECT_EQ(mixed.exit_code, 2);
    EXPECT_NE(mixed.err.find("mixes finger minutiae records with images"), std::string::npos) << mixed.err;
}

}  // namespace
}  // namespace ridgewise
