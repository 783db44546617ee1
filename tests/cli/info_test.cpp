/*
 * Runs the "info" command through run_cli on images written into a ScratchDir and compares its
 * stdout, parsed as JSON, with the four sizes that sizes() builds. The stored width is the file
 * width rounded up: 301 becomes 304, and 5 and 6 become 8, while 388 and 300 stay the same, which
 * fits rounding up to a multiple of 4. Heights never change. A refusal must exit with 2, write
 * nothing to stdout and put one line, ending in a newline, on stderr.
 */
#include "cli/run_cli.h"
#include "image/bmp_bytes.h"
#include "image/format_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace ridgewise {
namespace {

using testing::make_bmp;
using testing::run_cli;
using testing::ScratchDir;

nlohmann::json sizes(int file_width, int file_height, int width, int height)
{
    // Key order does not matter here, because two nlohmann objects compare equal by content.
    return {{"file_width", file_width}, {"file_height", file_height}, {"width", width}, {"height", height}};
}

TEST(CliInfo, PrintsTheSizesAsJson)
{
    ScratchDir dir;
    const std::string path = dir.write("odd.bmp", make_bmp({.width = 301, .height = 12}));
    const auto run = run_cli({"info", path});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out), sizes(301, 12, 304, 12));
    EXPECT_EQ(run.err, "");
}

TEST(CliInfo, ReadsOtherImageFormats)
{
    ScratchDir dir;
    const std::string png =
        dir.write("print.png", testing::encode_png(5, 3, {}, std::vector<std::uint16_t>(15, 80)));
    // A plain-text PGM, 6 by 2 with a maximum value of 255, followed by its 12 sample values.
    const std::string pgm_text = "P2 6 2 255\n1 2 3 4 5 6 7 8 9 10 11 12\n";
    const std::string pgm = dir.write("print.pgm", testing::Bytes(pgm_text.begin(), pgm_text.end()));
    auto run = run_cli({"info", png});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out), sizes(5, 3, 8, 3));
    run = run_cli({"info", pgm});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out), sizes(6, 2, 8, 2));
}

TEST(CliInfo, RefusesWithTheWarningOnStderrAndExit2)
{
    ScratchDir dir;
    // Each case pairs a file with its exact stderr text. A BMP header cut off after ten bytes and
    // a text file both give message 1. A header claiming more bytes than the file holds, or 32768
    // by 32768 pixels backed by 8 data bytes, gives message 2. A missing file, JPEG marker bytes
    // and a bare PNG signature each get a message naming the path.
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {dir.write("short.bmp", testing::Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}),
         "Can't Read From The File 1"},
        {dir.write("overstated.bmp", make_bmp({.width = 8, .height = 4, .file_size = 5000})),
         "Can't Read From The File 2"},
        {dir.write("huge.bmp", make_bmp({.width = 32768, .height = 32768, .data = testing::Bytes(8)})),
         "Can't Read From The File 2"},
        {(dir.path() / "missing.bmp").string(), (dir.path() / "missing.bmp").string() + " was not found."},
        {dir.write("notes.txt", testing::Bytes{'h', 'i'}), "Can't Read From The File 1"},
        {dir.write("photo.jpg", testing::Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}),
         (dir.path() / "photo.jpg").string() + " is not a supported image: JPEG images."},
        {dir.write("cut.png", testing::Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}),
         (dir.path() / "cut.png").string() + " could not be decoded: PNG: the file ends early."},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the path to any failure in this iteration, so the failing case can be
        // told apart.
        SCOPED_TRACE(c.path);
        const auto run = run_cli({"info", c.path});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message + "\n");
    }
}

TEST(CliInfo, ReadsEverySharedImage)
{
    // RIDGEWISE_DATA_DIR comes from the build. Every BMP in each listed set must report its set's
    // size, unchanged by rounding.
    const std::filesystem::path data = RIDGEWISE_DATA_DIR;
    const struct {
        const char* set;
        int width, height;
    } sets[] = {{"fvc2002_db1_b", 388, 374}, {"fvc2002_db3_b", 300, 300}};
    int checked = 0;
    for (const auto& s : sets) {
        const auto folder = data / s.set / "bmp";
        // A set that is not present is passed over rather than failed.
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            const auto run = run_cli({"info", entry.path().string()});
            // ASSERT stops at the first unreadable file, so the parse below never sees an error
            // run's empty output.
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(nlohmann::json::parse(run.out), sizes(s.width, s.height, s.width, s.height));
            ++checked;
        }
    }
    // Skip rather than pass when neither folder held a file, so that an absent data set shows in
    // the report.
    if (checked == 0) GTEST_SKIP() << "shared images absent";
}

}  // namespace
}  // namespace ridgewise
