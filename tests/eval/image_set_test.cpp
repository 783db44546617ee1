/*
 * Tests list_image_set, which finds images named FINGER_IMPRESSION in a directory and orders them
 * by finger and impression number. It also checks the message returned for each unusable
 * directory, which leaves the set untouched. comparison_pairs is tested for both impostor
 * protocols: its counts on a 10 x 8 grid, that no pair repeats, and the exact order of genuine and
 * impostor pairs. A last test runs on shared data sets when they are present.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "eval/image_set.h"

namespace ridgewise {
namespace {

namespace fs = std::filesystem;

// Removes whatever an earlier run left, so each test sees only the files it creates.
fs::path fresh_dir(const std::string& name)
{
    const fs::path dir = fs::path(::testing::TempDir()) / ("ridgewise-eval-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void touch(const fs::path& path)
{
    // One byte of content is enough: listing goes by file name, so these non-images are still
    // listed as prints.
    std::ofstream(path) << "x";
}

ImageSet grid(int fingers, int impressions)
{
    ImageSet set;
    for (int f = 0; f < fingers; ++f)
        for (int i = 1; i <= impressions; ++i) set.images.push_back({"", "", std::to_string(101 + f), i});
    return set;
}

TEST(ImageSet, ListsPrintsInFingerAndImpressionOrder)
{
    const fs::path dir = fresh_dir("order");
    // Besides valid prints, the list holds a non-image extension, a name with no underscore,
    // impression 0 and a non-numeric name.
    for (const char* name : {"10_2.bmp", "9_1.png", "10_1.BMP", "9_10.tif", "9_2.bmp", "notes.txt",
                             "101_1.json", "scan.bmp", "7_0.bmp", "x_y.bmp"})
        touch(dir / name);
    // A directory with a print-like name must be skipped.
    fs::create_directories(dir / "8_1.bmp");  // a directory is not a print
    ImageSet set;
    ASSERT_EQ(list_image_set(dir.string(), set), "");
    std::vector<std::string> names;
    for (const SetImage& image : set.images) names.push_back(image.name);
    // The sort is numeric, not textual: finger 9 comes before 10 and impression 10 after 2. The
    // upper-case ".BMP" extension is still accepted.
    EXPECT_EQ(names, (std::vector<std::string>{"9_1.png", "9_2.bmp", "9_10.tif", "10_1.BMP", "10_2.bmp"}));
    EXPECT_EQ(set.images[2].finger, "9");
    EXPECT_EQ(set.images[2].impression, 10);
    EXPECT_EQ(set.images[2].path, (dir / "9_10.tif").string());
    // The five ignored files are notes.txt, 101_1.json, scan.bmp, 7_0.bmp and x_y.bmp. The 8_1.bmp
    // directory is not counted.
    EXPECT_EQ(set.ignored_files, 5u);
}

TEST(ImageSet, UnusableDirectoriesAreRefusedWithTheReason)
{
    const fs::path empty = fresh_dir("empty");
    touch(empty / "readme.txt");
    const fs::path twice = fresh_dir("twice");
    touch(twice / "101_1.bmp");
    touch(twice / "101_1.png");
    struct Case {
        std::string dir, message;
    };
    for (const Case& c : std::vector<Case>{
             {(empty / "missing").string(), "Not a directory: " + (empty / "missing").string()},
             {(empty / "readme.txt").string(), "Not a directory: " + (empty / "readme.txt").string()},
             {empty.string(), "No prints named FINGER_IMPRESSION (e.g. 101_1.bmp) in " + empty.string()},
             {twice.string(), "Impression 1 of finger 101 is there twice: 101_1.bmp and 101_1.png"},
         }) {
        ImageSet set;
        // Preset to 42 to show that a failing call writes nothing into the caller's set.
        set.ignored_files = 42;
        EXPECT_EQ(list_image_set(c.dir, set), c.message);
        EXPECT_EQ(set.ignored_files, 42u) << "the set is left alone";
    }
}

TEST(ImageSet, CompetitionProtocolCounts)
{
    // 10 fingers x 8 impressions, the layout the shared sets use.
    const ImageSet set = grid(10, 8);
    const auto first = comparison_pairs(set, ImpostorProtocol::first_impressions);
    const auto all = comparison_pairs(set, ImpostorProtocol::all_pairs);
    const auto count = [](const std::vector<ComparisonPair>& pairs, bool genuine) {
        return std::count_if(pairs.begin(), pairs.end(),
                             [genuine](const auto& p) { return p.genuine == genuine; });
    };
    // Genuine pairs: 10 * C(8,2) = 280 under both protocols. Impostors: C(10,2) = 45 for first
    // impressions, and C(80,2) - 280 = 2880 for all pairs.
    EXPECT_EQ(count(first, true), 280);
    EXPECT_EQ(count(first, false), 45);
    EXPECT_EQ(count(all, true), 280);
    EXPECT_EQ(count(all, false), 2880);

    std::set<std::pair<std::size_t, std::size_t>> seen;
    for (const ComparisonPair& p : all) {
        // Every pair lists the lower image index as enrolled. The set check catches any pair
        // listed twice.
        EXPECT_LT(p.enrolled, p.tested);
        EXPECT_EQ(p.genuine, set.images[p.enrolled].finger == set.images[p.tested].finger);
        EXPECT_TRUE(seen.insert({p.enrolled, p.tested}).second) << "pair listed twice";
    }
    for (const ComparisonPair& p : first) {
        if (!p.genuine) {
            // Under first_impressions, impostor pairs only join impression-1 images.
            EXPECT_TRUE(set.images[p.enrolled].impression == 1 && set.images[p.tested].impression == 1);
        }
    }
}

TEST(ImageSet, PairsComeGenuineFirstInImageOrder)
{
    // Finger 101 lacks impression 1: its lowest one stands in for it.
    ImageSet set;
    set.images = {
        {"", "", "101", 2}, {"", "", "101", 3}, {"", "", "102", 1}, {"", "", "103", 1}, {"", "", "103", 2}};
    // Genuine pairs come first, in image order; finger 102 has one image and so no genuine pair.
    // Index 0 is finger 101's lowest impression, so the impostors are (0,2), (0,3) and (2,3).
    EXPECT_EQ(comparison_pairs(set, ImpostorProtocol::first_impressions),
              (std::vector<ComparisonPair>{
                  {0, 1, true}, {3, 4, true}, {0, 2, false}, {0, 3, false}, {2, 3, false}}));
    // all_pairs lists every cross-finger pair in increasing (enrolled, tested) order.
    EXPECT_EQ(comparison_pairs(set, ImpostorProtocol::all_pairs),
              (std::vector<ComparisonPair>{{0, 1, true},
                                           {3, 4, true},
                                           {0, 2, false},
                                           {0, 3, false},
                                           {0, 4, false},
                                           {1, 2, false},
                                           {1, 3, false},
                                           {1, 4, false},
                                           {2, 3, false},
                                           {2, 4, false}}));
}

TEST(ImageSet, SharedSetsFollowTheNamingScheme)
{
    for (const char* name : {"fvc2002_db1_b", "fvc2002_db3_b"}) {
        // RIDGEWISE_DATA_DIR comes from the build. The test is skipped when the data directory is
        // absent.
        const fs::path dir = fs::path(RIDGEWISE_DATA_DIR) / name / "bmp";
        if (!fs::is_directory(dir)) GTEST_SKIP() << "no shared data at " << dir;
        ImageSet set;
        ASSERT_EQ(list_image_set(dir.string(), set), "");
        ASSERT_EQ(set.images.size(), 80u);
        EXPECT_EQ(set.images.front().name, "101_1.bmp");
        EXPECT_EQ(set.images.back().name, "110_8.bmp");
        EXPECT_EQ(comparison_pairs(set, ImpostorProtocol::first_impressions).size(), 280u + 45u);
    }
}

}  // namespace
}  // namespace ridgewise
