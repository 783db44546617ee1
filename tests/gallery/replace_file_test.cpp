/*
 * Tests how templates are replaced on disk. Links planted at likely temporary names must not be
 * written through, and two threads writing one path must leave a complete file. A failure must
 * name the path and leave nothing behind. Each test works in its own emptied directory and
 * compares a sorted listing of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gallery/gallery_test_support.h"
#include "gallery/replace_file.h"
#include "gallery/synthetic_templates.h"
#include "gallery/template_file.h"

namespace ridgewise {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name)
{
    // scratch_path removes only a file and its journal, so remove_all is needed to clear a
    // directory left by an earlier run.
    const fs::path dir = testing::scratch_path(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplaceFile, NeverWritesThroughALinkLyingInWait)
{
    const fs::path dir = fresh_dir("links");
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "keep me";
    const std::string path = (dir / "t.rwt").string();
    // The names a fixed temporary name would take.
    fs::create_symlink(victim, path + ".part");
    fs::create_symlink(victim, path + ".tmp");
    ASSERT_EQ(write_template_file(path, make_synthetic_template(3)), "");
    EXPECT_EQ(testing::slurp_text(victim), "keep me");
    // symlink_status does not follow links, so this checks that t.rwt is now a regular file rather
    // than a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    // Both planted links survive, and no other temporary names remain.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"t.rwt", "t.rwt.part", "t.rwt.tmp", "victim"}));
}

TEST(ReplaceFile, TwoWritersOfOnePathEachWriteAWholeFile)
{
    const fs::path dir = fresh_dir("writers");
    const std::string path = (dir / "t.rwt").string();
    const StoredTemplate a = make_synthetic_template(1), b = make_synthetic_template(2);
    std::vector<std::string> errors(2);
    const auto writer = [&](const StoredTemplate& stored, std::string& error) {
        // Each thread stops at its first error, so its slot ends empty only if all 50 writes
        // succeeded.
        for (int i = 0; i < 50 && error.empty(); ++i) error = write_template_file(path, stored);
    };
    std::thread first(writer, std::cref(a), std::ref(errors[0]));
    std::thread second(writer, std::cref(b), std::ref(errors[1]));
    first.join();
    second.join();
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
    StoredTemplate read;
    ASSERT_EQ(read_template_file(path, read), "");
    const auto bytes = encode_template(read);
    // The file must equal one writer's whole encoding, never a mix of both.
    EXPECT_TRUE(bytes == encode_template(a) || bytes == encode_template(b));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"t.rwt"});
}

TEST(ReplaceFile, AFailureNamesThePathAndLeavesNothingBehind)
{
    const fs::path dir = fresh_dir("failing");
    const std::string missing_folder = (dir / "no" / "t.rwt").string();
    const std::string error = replace_file(missing_folder, std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(error.rfind(missing_folder + " could not be written: ", 0), 0u) << error;
    EXPECT_TRUE(names_in(dir).empty());
}

}  // namespace
}  // namespace ridgewise
