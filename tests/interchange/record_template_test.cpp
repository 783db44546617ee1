/*
 * Tests the conversion between elastic templates and minutiae records, and the record files built
 * on it. A template becomes a one-view record whose quality is the mean of its minutiae, and
 * over-long templates are cut to their best minutiae in their original order. A chosen 1-based
 * view comes back scaled to 500 dpi. Files are checked to read back, to leave nothing behind when
 * a write is refused, and to re-encode records written by another extractor byte for byte.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include "interchange/record_codec.h"
#include "interchange/record_file.h"
#include "interchange/record_fixtures.h"
#include "interchange/record_template.h"

namespace ridgewise {
namespace {

namespace fs = std::filesystem;

// Builds a 300 by 300 print with minutia i at column i % 300 and row i / 300. Kinds alternate,
// bifurcation on even i, and quality is (i * 37) % 101, so it always stays in 0..100.
ElasticTemplate print_of(int count)
{
    ElasticTemplate print;
    print.width = 300;
    print.height = 300;
    for (int i = 0; i < count; ++i) {
        print.minutiae.push_back({static_cast<float>(i % 300), static_cast<float>(i / 300), 0.5f,
                                  i % 2 ? MinutiaKind::ending : MinutiaKind::bifurcation,
                                  static_cast<std::uint8_t>((i * 37) % 101)});
    }
    return print;
}

TEST(RecordTemplate, ATemplateBecomesOneViewWithItsMinutiaeAndMeanQuality)
{
    // The mean quality is (0 + 37 + 74) / 3 = 37, which the view's quality must equal.
    const ElasticTemplate print = print_of(3);  // qualities 0, 37, 74
    const MinutiaeRecord record =
        record_of_template(print, {.format = RecordFormat::ansi, .x_resolution = 394, .y_resolution = 394});
    EXPECT_EQ(record.format, RecordFormat::ansi);
    EXPECT_EQ(record.width, 300);
    EXPECT_EQ(record.x_resolution, 394);
    ASSERT_EQ(record.views.size(), 1u);
    EXPECT_EQ(record.views[0].quality, 37);
    EXPECT_EQ(record.views[0].minutiae, print.minutiae);
    // An empty problem string means the record passed validation.
    EXPECT_EQ(minutiae_record_problem(record), "");
}

TEST(RecordTemplate, OverLongTemplatesKeepTheirBestMinutiaeInTemplateOrder)
{
    ElasticTemplate print = print_of(300);
    // Odd indices get quality 90 and even ones 10, so 150 of each.
    for (std::size_t i = 0; i < print.minutiae.size(); ++i) print.minutiae[i].quality = i % 2 ? 90 : 10;
    // Default options are passed, so the limit that cuts 300 down to 255 is the record's own.
    const std::vector<ElasticMinutia> kept = record_of_template(print, {}).views[0].minutiae;
    // All 150 of quality 90 and the first 105 of quality 10, as they came.
    std::vector<ElasticMinutia> expected;
    // low counts the quality-10 minutiae seen so far. The || short-circuits, so only quality-10
    // minutiae advance it, and the post-increment admits low values 0 to 104, which is 105 of
    // them.
    int low = 0;
    for (const ElasticMinutia& m : print.minutiae)
        if (m.quality == 90 || low++ < 105) expected.push_back(m);
    EXPECT_EQ(kept, expected);
}

TEST(RecordTemplate, ViewsCountFromOneAndAMissingViewIsNamed)
{
    MinutiaeRecord record = testing::hand_made_record(RecordFormat::iso);
    // Duplicates view 0 and drops one minutia from the copy, so the two views can be told apart.
    // The copy then holding 1 minutia shows view 0 holds 2.
    record.views.push_back(record.views[0]);
    record.views[1].minutiae.pop_back();
    ElasticTemplate out;
    ASSERT_EQ(view_template(record, 2, "a.iso", out), "");
    EXPECT_EQ(out.minutiae.size(), 1u);
    EXPECT_EQ(out.width, 388);
    // A sentinel width lets the last check confirm that a failed lookup leaves out untouched.
    out.width = -1;
    EXPECT_EQ(view_template(record, 3, "a.iso", out), "a.iso holds 2 finger views; there is no view 3.");
    // Views are numbered from 1, so view 0 is reported as missing just like view 3.
    EXPECT_EQ(view_template(record, 0, "a.iso", out), "a.iso holds 2 finger views; there is no view 0.");
    EXPECT_EQ(out.width, -1);
}

TEST(RecordTemplate, OtherResolutionsAreScaledTo500Dpi)
{
    MinutiaeRecord record = testing::hand_made_record(RecordFormat::iso);
    // 394 px/cm is 1000 dpi (see pixels_per_cm(1000)), so x coordinates and the width halve: 388
    // becomes 194. y stays at 500 dpi, so the height stays 374.
    record.x_resolution = 394;  // 1000 dpi across, 500 dpi down
    record.views[0].minutiae[0].direction = static_cast<float>(std::numbers::pi / 4);
    ElasticTemplate out;
    ASSERT_EQ(view_template(record, 1, "a.iso", out), "");
    EXPECT_EQ(out.width, 194);
    EXPECT_EQ(out.height, 374);
    EXPECT_FLOAT_EQ(out.minutiae[0].x, 50.0f);
    EXPECT_FLOAT_EQ(out.minutiae[0].y, 200.0f);
    // 45 degrees squeezed to half its width: atan(2).
    EXPECT_NEAR(out.minutiae[0].direction, std::atan(2.0), 1e-6);
}

TEST(RecordTemplate, DpiBecomesPixelsPerCentimetre)
{
    // The result is rounded to the nearest whole number: 500 / 2.54 = 196.85 gives 197, 1000 /
    // 2.54 = 393.7 gives 394, and 254 / 2.54 is exactly 100.
    EXPECT_EQ(pixels_per_cm(500), 197);
    EXPECT_EQ(pixels_per_cm(1000), 394);
    EXPECT_EQ(pixels_per_cm(254), 100);
}

TEST(RecordFile, WrittenRecordsReadBackAndUnwritableOnesLeaveNoFile)
{
    // The process id in the directory name keeps concurrent test runs from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("ridgewise_record_file_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const MinutiaeRecord record = testing::hand_made_record(RecordFormat::ansi);
    const std::string path = (dir / "a.ansi").string();
    ASSERT_EQ(write_minutiae_record_file(path, record), "");
    EXPECT_TRUE(is_minutiae_record_file(path));
    MinutiaeRecord back;
    ASSERT_EQ(read_minutiae_record_file(path, back), "");
    // Re-encoding what was read must give the reference bytes, so writing and reading lose nothing
    // for this record.
    EXPECT_EQ(encode_minutiae_record(back), testing::hand_made_ansi());

    MinutiaeRecord bad = record;
    // A view quality of 101 lies outside 0..100, so validation refuses the record before writing.
    bad.views[0].quality = 101;
    const std::string refused = (dir / "b.ansi").string();
    // The error message must name the refused path.
    EXPECT_NE(write_minutiae_record_file(refused, bad).find(refused), std::string::npos);
    EXPECT_FALSE(fs::exists(refused));
    // Only a.ansi may remain, so the refused write left neither its target nor any other file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// Records another extractor wrote from the shared prints.
TEST(RecordFile, EveryRecordOfTheOtherExtractorReadsWithMinutiaeOnItsPrint)
{
    const fs::path root = fs::path(RIDGEWISE_DATA_DIR) / "interop" / "fingerjetfx_iso";
    // The interop records are optional data, so the test skips rather than fails without them.
    if (!fs::exists(root)) GTEST_SKIP() << "no interop records in " << root;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".iso") continue;
        ++files;
        MinutiaeRecord record;
        ASSERT_EQ(read_minutiae_record_file(entry.path().string(), record), "");
        EXPECT_EQ(record.format, RecordFormat::iso);
        // 197 px/cm is 500 dpi.
        EXPECT_EQ(record.x_resolution, 197);
        ASSERT_EQ(record.views.size(), 1u);
        EXPECT_GT(record.views[0].minutiae.size(), 0u);
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        // Re-encoding must reproduce each file's bytes exactly.
        EXPECT_EQ(encode_minutiae_record(record), bytes) << entry.path();
    }
    EXPECT_EQ(files, 159);
    MinutiaeRecord first;
    // One known file pins down concrete dimensions and a minutia count.
    ASSERT_EQ(read_minutiae_record_file((root / "fvc2002_db1_b" / "101_1.iso").string(), first), "");
    EXPECT_EQ(first.width, 388);
    EXPECT_EQ(first.height, 374);
    EXPECT_EQ(first.views[0].minutiae.size(), 25u);
}

}  // namespace
}  // namespace ridgewise
