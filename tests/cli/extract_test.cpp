/*
 * Checks the CLI's extract command against the library calls it wraps. Synthetic ridge images are
 * encoded as BMP files in a scratch directory, run through extract, and the printed JSON is
 * compared with what enroll_pipeline gets from the same pixels. Further tests cover output that
 * does not change with the thread count, the exact failure messages and exit codes, the colours of
 * the overlay picture, and a sweep over the shared sample prints when they are present.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "cli/run_cli.h"
#include "detect/find_minutiae.h"
#include "image/bitmap.h"
#include "image/bitmap_writer.h"
#include "image/bmp_bytes.h"
#include "image/smoothing.h"
#include "match/border_filter.h"

namespace ridgewise {
namespace {

using testing::run_cli;
using testing::ScratchDir;

// Oblique sinusoidal ridges with one ridge cut short, in file row order.
std::vector<std::uint8_t> ridge_pixels(int width, int height)
{
    // The cast to size_t comes before the multiply, so the product is taken in size_t and not in
    // int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The phase 0.8x + 0.6y with period 9 gives straight ridges about 9 pixels apart,
            // normal to the direction (0.8, 0.6), with grey values from 28 to 228.
            double v = 128 + 100 * std::cos(2 * std::numbers::pi * (0.8 * x + 0.6 * y) / 9.0);
            // On the right half, a band of phase within 4 of 90 is set to 228, the cosine's top
            // value, so one ridge is erased partway and ridge endings appear.
            if (x > width / 2 && std::abs(0.8 * x + 0.6 * y - 90) < 4) v = 228;
            pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(std::lround(v));
        }
    return pixels;
}

// Builds the array with the same field names the CLI prints for each minutia, so the two JSON
// values compare with ==.
nlohmann::json expected_minutiae(const DetectorOutput& out)
{
    auto list = nlohmann::json::array();
    for (const Minutia& m : out.minutiae.items())
        list.push_back({{"x", m.x},
                        {"y", m.y},
                        {"edge_x", m.edge_x},
                        {"edge_y", m.edge_y},
                        {"direction", m.direction},
                        {"type", m.type},
                        {"reliability", m.reliability}});
    return list;
}

// What Enroll keeps of `pixels`: smoothing, detection, border filter.
int enroll_pipeline(DetectorOutput& out, std::vector<std::uint8_t> pixels, int width, int height)
{
    // Smoothing writes through a scratch buffer of the same size as the image.
    std::vector<std::uint8_t> scratch(pixels.size());
    smooth_pixels(pixels, scratch, width, height, height);
    // A detector failure returns its status at once and the border filter never runs, as in
    // Enroll.
    if (const int rc = find_minutiae(out, pixels, width, height); rc != 0) return rc;
    // The border filter works from the detector's binarized image.
    filter_border_minutiae(out.minutiae, out.binarized, width, height);
    return 0;
}

TEST(CliExtract, PrintsEnrollsMinutiaeMapsAndBinarizedImage)
{
    ScratchDir dir;
    const auto pixels = ridge_pixels(120, 104);
    const std::string input = dir.write("ridges.bmp", encode_bitmap(120, 104, pixels));
    const std::string binarized = (dir.path() / "binarized.bmp").string();
    const auto run = run_cli({"extract", input, "--binarized", binarized, "--maps"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");

    DetectorOutput out;
    // The const pixels are copied into the by-value parameter, so the smoothing inside leaves this
    // test's pixels as written to the file.
    ASSERT_EQ(enroll_pipeline(out, pixels, 120, 104), 0);
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["width"], 120);
    EXPECT_EQ(json["height"], 104);
    EXPECT_EQ(json["status"], 0);
    EXPECT_EQ(json["minutiae"], expected_minutiae(out));
    // The maps are in blocks of 8 pixels: 120 / 8 = 15 and 104 / 8 = 13.
    EXPECT_EQ(json["maps"]["mw"], 15);
    EXPECT_EQ(json["maps"]["mh"], 13);
    EXPECT_EQ(json["maps"]["direction"], nlohmann::json(out.maps.direction));
    EXPECT_EQ(json["maps"]["low_contrast"], nlohmann::json(out.maps.low_contrast));
    EXPECT_EQ(json["maps"]["low_flow"], nlohmann::json(out.maps.low_flow));
    EXPECT_EQ(json["maps"]["high_curvature"], nlohmann::json(out.maps.high_curvature));

    ImageRecord written;
    ASSERT_TRUE(load_bitmap_file(written, binarized).ok());
    EXPECT_EQ(written.width, 120);
    EXPECT_EQ(written.height, 104);
    // The written --binarized file must hold exactly the detector's binarized pixels.
    EXPECT_EQ(written.pixels, out.binarized);
}

TEST(CliExtract, PlainRunHasNoMapsAndWritesNoFile)
{
    ScratchDir dir;
    const std::string input = dir.write("ridges.bmp", encode_bitmap(64, 48, ridge_pixels(64, 48)));
    const auto run = run_cli({"extract", input});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_FALSE(json.contains("maps"));
    EXPECT_TRUE(json["minutiae"].is_array());
    // Without --binarized or --overlay the directory holds only the input file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Detection split over threads prints and writes the same bytes; a thread
// count outside 1..256 is refused before anything runs.
TEST(CliExtract, ThreadsGiveTheSameOutputAndBadCountsAreRefused)
{
    ScratchDir dir;
    const std::string input = dir.write("ridges.bmp", encode_bitmap(163, 131, ridge_pixels(163, 131)));
    std::string first_out, first_image;
    // The first pass, with one thread, stores the reference output, so the three-thread run must
    // match it byte for byte in both stdout and the written image.
    for (const std::string threads : {"1", "3"}) {
        const std::string binarized = (dir.path() / ("binarized" + threads + ".bmp")).string();
        const auto run =
            run_cli({"extract", input, "--maps", "--binarized", binarized, "--threads", threads});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::string image = testing::slurp(binarized);
        if (first_out.empty()) {
            first_out = run.out;
            first_image = image;
        }
        EXPECT_EQ(run.out, first_out) << threads;
        EXPECT_EQ(image, first_image) << threads;
    }
    // Zero, a negative count, one above 256 and a non-number must all be refused with exit 2 and
    // an error naming --threads.
    for (const std::string threads : {"0", "-1", "257", "two"}) {
        const auto run = run_cli({"extract", input, "--threads", threads});
        EXPECT_EQ(run.exit_code, 2) << threads;
        EXPECT_EQ(run.out, "") << threads;
        EXPECT_NE(run.err.find("--threads"), std::string::npos) << run.err;
    }
}

TEST(CliExtract, FailuresExitWithTwoAndSayWhy)
{
    ScratchDir dir;
    // Both the 12x12 and the 4x40 uniform images are too small, and both get the same message.
    const std::string tiny = dir.write("tiny.bmp", encode_bitmap(12, 12, std::vector<std::uint8_t>(144, 90)));
    const std::string narrow =
        dir.write("narrow.bmp", encode_bitmap(4, 40, std::vector<std::uint8_t>(160, 90)));
    const std::string good = dir.write("good.bmp", encode_bitmap(64, 48, ridge_pixels(64, 48)));
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"extract", tiny},
         "The image is too small to find minutiae in.\n" + tiny + "\nEnrollment 'NOT' Complete\n"},
        {{"extract", narrow},
         "The image is too small to find minutiae in.\n" + narrow + "\nEnrollment 'NOT' Complete\n"},
        {{"extract", (dir.path() / "missing.bmp").string()},
         (dir.path() / "missing.bmp").string() + " was not found.\n"},
        {{"extract", dir.write("short.bmp", testing::Bytes(10, 'B'))},
         "Can't Read From The File 1\n" + (dir.path() / "short.bmp").string() +
             "\nEnrollment 'NOT' Complete\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const auto run = run_cli(c.args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
    }
    // An unwritable --binarized path must fail with exit 2 and some message, but the test does not
    // fix its wording.
    const auto unwritable =
        run_cli({"extract", good, "--binarized", (dir.path() / "no" / "such.bmp").string()});
    EXPECT_EQ(unwritable.exit_code, 2);
    EXPECT_EQ(unwritable.out, "");
    EXPECT_NE(unwritable.err, "");
}

TEST(CliExtract, OverlayIsTheEnrollPictureAsPngOrBmp)
{
    ScratchDir dir;
    const std::string input = dir.write("ridges.bmp", encode_bitmap(120, 104, ridge_pixels(120, 104)));
    const std::string png = (dir.path() / "overlay.png").string();
    const std::string bmp = (dir.path() / "overlay.bmp").string();
    ASSERT_EQ(run_cli({"extract", input, "--overlay", png}).exit_code, 0);
    ASSERT_EQ(run_cli({"extract", input, "--overlay", bmp}).exit_code, 0);
    EXPECT_EQ(testing::slurp(png).substr(1, 3), "PNG");
    const std::string picture = testing::slurp(bmp);
    // A 54-byte header plus 3 bytes per pixel; a row of 120 * 3 = 360 bytes is already a multiple
    // of 4, so there is no row padding.
    ASSERT_EQ(picture.size(), 54u + 120 * 3 * 104);
    EXPECT_EQ(picture[28], 24);  // bits per pixel

    // Every pixel is a colour of the enroll tint or the overlay's red.
    int red = 0;
    // Pixel data starts after the 54-byte header and is read in triples stored as blue, green,
    // red.
    for (std::size_t i = 54; i + 2 < picture.size(); i += 3) {
        const int b = static_cast<unsigned char>(picture[i]), g = static_cast<unsigned char>(picture[i + 1]),
                  r = static_cast<unsigned char>(picture[i + 2]);
        if (r == 255 && g == 0 && b == 0) {
            ++red;
            continue;
        }
        // Every pixel that is not pure red must be one of the two tint colours.
        ASSERT_TRUE((r == 235 && g == 0 && b == 235) || (r == 253 && g == 255 && b == 253)) << r << " " << g;
    }
    const auto json = nlohmann::json::parse(run_cli({"extract", input}).out);
    // Red pixels appear exactly when a plain run of the same input reports minutiae.
    EXPECT_EQ(red > 0, !json["minutiae"].empty());

    // An overlay file that is neither .png nor .bmp is refused, and the error names it.
    const auto wrong = run_cli({"extract", input, "--overlay", (dir.path() / "overlay.gif").string()});
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_NE(wrong.err.find("overlay.gif"), std::string::npos);
}

// Every shared print gives tens of minutiae, all inside blocks with a ridge direction.
TEST(CliExtract, EverySharedImage)
{
    const std::filesystem::path data = RIDGEWISE_DATA_DIR;
    int images = 0;
    for (const char* set : {"fvc2002_db1_b", "fvc2002_db3_b"}) {
        const auto dir = data / set / "bmp";
        // Missing sample sets are skipped, and the test is skipped only when no image at all was
        // run.
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().string());
            const auto run = run_cli({"extract", entry.path().string(), "--maps"});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            const auto json = nlohmann::json::parse(run.out);
            const auto& minutiae = json["minutiae"];
            EXPECT_GE(minutiae.size(), 10u);
            EXPECT_LE(minutiae.size(), 150u);
            const int mw = json["maps"]["mw"];
            for (const auto& m : minutiae) {
                const int x = m["x"], y = m["y"];
                // A minutia's block is (y / 8) * mw + x / 8 in the row-major direction map; a
                // negative value would mean that block has no ridge direction.
                EXPECT_GE(json["maps"]["direction"][(y / 8) * mw + x / 8].get<int>(), 0) << x << "," << y;
            }
            ++images;
        }
    }
    if (images == 0) GTEST_SKIP() << "no sample images in " << data;
}

}  // namespace
}  // namespace ridgewise
