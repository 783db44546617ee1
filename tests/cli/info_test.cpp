#include "cli/run_cli.h"
#include "image/bmp_bytes.h"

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

TEST(CliInfo, RefusesWithTheWarningOnStderrAndExit2)
{
    ScratchDir dir;
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {dir.write("short.bmp", testing::Bytes(10, 'B')), "Can't Read From The File 1"},
        {dir.write("topdown.bmp", make_bmp({.width = 8, .height = -4, .data = testing::Bytes(32)})),
         "Can't Read From The File 2"},
        {dir.write("huge.bmp", make_bmp({.width = 32768, .height = 32768, .data = testing::Bytes(8)})),
         "Can't Read From The File 2"},
        {(dir.path() / "missing.bmp").string(), (dir.path() / "missing.bmp").string() + " was not found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto run = run_cli({"info", c.path});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message + "\n");
    }
}

TEST(CliInfo, ReadsEverySharedImage)
{
    const std::filesystem::path data = RIDGEWISE_DATA_DIR;
    const struct {
        const char* set;
        int width, height;
    } sets[] = {{"fvc2002_db1_b", 388, 374}, {"fvc2002_db3_b", 300, 300}};
    int checked = 0;
    for (const auto& s : sets) {
        const auto folder = data / s.set / "bmp";
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            const auto run = run_cli({"info", entry.path().string()});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(nlohmann::json::parse(run.out), sizes(s.width, s.height, s.width, s.height));
            ++checked;
        }
    }
    if (checked == 0) GTEST_SKIP() << "shared images absent";
}

}  // namespace
}  // namespace ridgewise
