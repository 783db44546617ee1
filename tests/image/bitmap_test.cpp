/*
 * Tests load_bitmap_file, which fills an ImageRecord from a bitmap file and returns a LoadResult.
 * A loaded record keeps the 14-byte file header, a 1064-byte info block and the pixel rows, with
 * rows padded to a multiple of four bytes. Headers that disagree with the data still load, with
 * zero fill. Malformed files are refused with one of two read warnings, and unopenable paths give
 * a file error. On every refusal tested the record is left untouched.
 */
#include "image/bitmap.h"

#include "image/bmp_bytes.h"
#include "workflow/messages.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <filesystem>

namespace ridgewise {
namespace {

using testing::BmpShape;
using testing::Bytes;
using testing::make_bmp;
using testing::ScratchDir;

struct Loaded {
    LoadResult result;
    ImageRecord record;
};

// Writes the bytes to a scratch file and loads it into a fresh record, with image_path set as a
// caller would.
Loaded load_bytes(const Bytes& bytes)
{
    ScratchDir dir;
    Loaded loaded;
    loaded.record.image_path = dir.write("image.bmp", bytes);
    loaded.result = load_bitmap_file(loaded.record, loaded.record.image_path);
    return loaded;
}

// Copies length bytes from offset from; callers keep from + length within bytes.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t length)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
}

TEST(LoadBitmapFile, ReadsA300By400BitmapAsStored)
{
    const Bytes file = make_bmp({.width = 300, .height = 400});
    const Loaded loaded = load_bytes(file);
    ASSERT_TRUE(loaded.result.ok()) << loaded.result.message;
    const ImageRecord& r = loaded.record;
    EXPECT_TRUE(r.image_loaded);
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 400);
    EXPECT_EQ(r.file_width, 300);
    EXPECT_EQ(r.file_height, 400);
    EXPECT_EQ(r.scroll_size, (ScrollSize{300, 400}));
    // Pixel rows start at 1078: 14 file header bytes, a 40-byte info header and 256 four-byte
    // colour entries. The info block is the 1064 bytes between.
    EXPECT_EQ(r.pixels, slice(file, 1078, 300 * 400));
    EXPECT_EQ(r.scratch.size(), 300u * 400u);
    EXPECT_EQ(r.info, slice(file, 14, 1064));
    EXPECT_EQ(r.file_header[0], 'B');
    ASSERT_EQ(r.colour_table().size(), 1024u);
    // Colour entries are four bytes each, so this reads the second byte of entry 200, which
    // make_bmp sets to 200.
    EXPECT_EQ(r.colour_table()[4 * 200 + 1], 200);
}

TEST(LoadBitmapFile, PaddingBytesOfOddWidthsBecomePixels)
{
    const Bytes file = make_bmp({.width = 301, .height = 5});
    ASSERT_EQ(file.size(), 1078u + 304u * 5u);
    const Loaded loaded = load_bytes(file);
    ASSERT_TRUE(loaded.result.ok()) << loaded.result.message;
    EXPECT_EQ(loaded.record.file_width, 301);
    // width is the padded row length, 301 rounded up to 304, while file_width and the scroll size
    // keep the stated 301.
    EXPECT_EQ(loaded.record.width, 304);
    EXPECT_EQ(loaded.record.scroll_size, (ScrollSize{301, 5}));
    EXPECT_EQ(loaded.record.pixels, slice(file, 1078, 304 * 5));
}

TEST(LoadBitmapFile, SignatureIsNotChecked)
{
    BmpShape shape{.width = 8, .height = 3};
    shape.signature[0] = 'X';
    shape.signature[1] = 'Y';
    const Loaded loaded = load_bytes(make_bmp(shape));
    ASSERT_TRUE(loaded.result.ok());
    EXPECT_EQ(loaded.record.pixels, testing::bmp_pixel_data(shape));
}

// Files whose headers do not match what they hold, yet load safely.
TEST(LoadBitmapFile, AcceptsOddShapesWithoutLeavingTheBuffers)
{
    struct Case {
        const char* name;
        BmpShape shape;
        std::size_t info_size;
        std::size_t pixels_kept;  // leading bytes of the data found in pixels; the rest zero
    };
    const Bytes triple(3 * 8 * 4, 0x55);
    const Bytes half(16, 0x66);
    const Case cases[] = {
        {"four-entry colour table", {.width = 8, .height = 4, .pixel_offset = 54 + 16}, 1064, 32},
        {"no colour table", {.width = 8, .height = 4, .pixel_offset = 54}, 1064, 32},
        // Only the header and colour table are kept of a larger block, up to 4 GiB by its header.
        {"large info block", {.width = 8, .height = 4, .pixel_offset = 3000}, 1064, 32},
        {"surplus data (24-bit)", {.width = 8, .height = 4, .bit_count = 24, .data = triple}, 1064, 32},
        {"short pixel array", {.width = 8, .height = 4, .data = half}, 1064, 16},
        {"empty pixel array", {.width = 8, .height = 4, .data = Bytes{}}, 1064, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = make_bmp(c.shape);
        const Loaded loaded = load_bytes(file);
        ASSERT_TRUE(loaded.result.ok()) << loaded.result.message;
        const ImageRecord& r = loaded.record;
        ASSERT_EQ(r.info.size(), c.info_size);
        // For pixel_offset 70 the first 56 info bytes come from the file and the remaining 1008
        // stay zero. For 3000 the copy stops at 1064.
        const std::size_t info_in_file = std::min<std::size_t>(c.shape.pixel_offset - 14, r.info.size());
        EXPECT_EQ(slice(r.info, 0, info_in_file), slice(file, 14, info_in_file));
        for (std::size_t i = info_in_file; i < r.info.size(); ++i) ASSERT_EQ(r.info[i], 0) << i;
        // The pixel buffer is 8 x 4 = 32 bytes in every case, whatever the header's bit count or
        // the data supplied.
        ASSERT_EQ(r.pixels.size(), 32u);
        EXPECT_EQ(slice(r.pixels, 0, c.pixels_kept), slice(file, c.shape.pixel_offset, c.pixels_kept));
        for (std::size_t i = c.pixels_kept; i < r.pixels.size(); ++i) ASSERT_EQ(r.pixels[i], 0) << i;
    }
}

TEST(LoadBitmapFile, LargestAcceptedImage)
{
    // 32768 x 2048 is both the longest side and the largest pixel count allowed.
    const Loaded loaded = load_bytes(make_bmp({.width = 32768, .height = 2048, .data = Bytes(100, 9)}));
    ASSERT_TRUE(loaded.result.ok()) << loaded.result.message;
    EXPECT_EQ(loaded.record.pixels.size(), std::size_t{32768} * 2048);
}

struct RefusedCase {
    const char* name;
    Bytes file;
    LoadStatus status;
    std::string_view message;
};

std::vector<RefusedCase> refused_cases()
{
    // Files shorter than 14 bytes give the first read warning, and longer malformed ones the
    // second.
    const Bytes good = make_bmp({.width = 8, .height = 4});
    Bytes truncated_info = slice(good, 0, 500);
    Bytes truncated_data = slice(good, 0, good.size() - 1);
    const auto two = messages::kCantReadFromTheFile2;
    const LoadStatus s2 = LoadStatus::cant_read_2;
    // These are worked bounds for an 8 x 4 file of 1078 + 32 bytes. bfSize one over the file is
    // refused, and so is bfOffBits 53, one below the 54 header bytes. bfSize 1077, one below
    // bfOffBits, is refused too, and 32768 x 2049 exceeds 64 Mi pixels by one row.
    return {
        {"empty file", Bytes{}, LoadStatus::cant_read_1, messages::kCantReadFromTheFile1},
        {"10-byte file", slice(good, 0, 10), LoadStatus::cant_read_1, messages::kCantReadFromTheFile1},
        {"13-byte file", slice(good, 0, 13), LoadStatus::cant_read_1, messages::kCantReadFromTheFile1},
        {"file header only", slice(good, 0, 14), s2, two},
        {"info block cut short", truncated_info, s2, two},
        {"pixel data one byte short", truncated_data, s2, two},
        {"overstated bfSize", make_bmp({.width = 8, .height = 4, .file_size = 1078 + 33}), s2, two},
        {"bfOffBits below 14", make_bmp({.width = 8, .height = 4, .pixel_offset = 10}), s2, two},
        {"bfOffBits 53", make_bmp({.width = 8, .height = 4, .pixel_offset = 53}), s2, two},
        {"bfSize below bfOffBits", make_bmp({.width = 8, .height = 4, .file_size = 1077}), s2, two},
        {"zero width", make_bmp({.width = 0, .height = 4, .data = Bytes(16)}), s2, two},
        {"zero height", make_bmp({.width = 8, .height = 0, .data = Bytes(16)}), s2, two},
        {"negative width", make_bmp({.width = -8, .height = 4, .data = Bytes(32)}), s2, two},
        {"top-down rows", make_bmp({.width = 8, .height = -4, .data = Bytes(32)}), s2, two},
        {"width above 32768", make_bmp({.width = 32769, .height = 1, .data = Bytes(16)}), s2, two},
        {"height above 32768", make_bmp({.width = 4, .height = 32769, .data = Bytes(16)}), s2, two},
        {"pixel count above 64 Mi", make_bmp({.width = 32768, .height = 2049, .data = Bytes(16)}), s2, two},
        {"largest int32 sides", make_bmp({.width = INT32_MAX, .height = INT32_MAX, .data = Bytes(16)}), s2,
         two},
    };
}

TEST(LoadBitmapFile, RefusesMalformedFilesWithTheirWarning)
{
    for (const RefusedCase& c : refused_cases()) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load_bytes(c.file);
        EXPECT_EQ(loaded.result.status, c.status);
        EXPECT_EQ(loaded.result.message, c.message);
        // Both read warnings count as warnings, unlike the file error checked below.
        EXPECT_TRUE(loaded.result.is_warning());
        EXPECT_FALSE(loaded.record.image_loaded);
    }
}

TEST(LoadBitmapFile, FailedLoadLeavesThePreviousImageExactlyAsItWas)
{
    ScratchDir dir;
    ImageRecord record;
    record.image_path = dir.write("good.bmp", make_bmp({.width = 301, .height = 7}));
    ASSERT_TRUE(load_bitmap_file(record, record.image_path).ok());
    // Changing the colour table makes the record differ from any fresh load, so equality shows
    // that nothing was reloaded.
    record.colour_table()[0] = 77;  // as a tint would
    int n = 0;
    for (const RefusedCase& c : refused_cases()) {
        SCOPED_TRACE(c.name);
        // The caller stores the chosen path first; the loader must keep it.
        record.tested_name = dir.write("bad" + std::to_string(n++) + ".bmp", c.file);
        // The copy includes tested_name, so the comparison also proves that the loader left the
        // chosen path alone.
        const ImageRecord before = record;
        EXPECT_FALSE(load_bitmap_file(record, record.tested_name).ok());
        EXPECT_TRUE(record == before);
    }
    record.tested_name = (dir.path() / "missing.bmp").string();
    const ImageRecord before = record;
    EXPECT_EQ(load_bitmap_file(record, record.tested_name).status, LoadStatus::file_error);
    EXPECT_TRUE(record == before);
}

TEST(LoadBitmapFile, SuccessReplacesTheImageButNotThePaths)
{
    ScratchDir dir;
    ImageRecord record;
    record.enrolled_name = "enrolled";
    record.image_path = dir.write("big.bmp", make_bmp({.width = 40, .height = 30}));
    ASSERT_TRUE(load_bitmap_file(record, record.image_path).ok());
    // A 5-pixel width pads to 8, and pixel_offset 60 leaves only 6 colour-table bytes, yet info is
    // still 1064 bytes.
    record.tested_name = dir.write("small.bmp", make_bmp({.width = 5, .height = 2, .pixel_offset = 60}));
    ASSERT_TRUE(load_bitmap_file(record, record.tested_name).ok());
    EXPECT_EQ(record.width, 8);
    EXPECT_EQ(record.height, 2);
    EXPECT_EQ(record.pixels.size(), 16u);
    EXPECT_EQ(record.scratch.size(), 16u);
    EXPECT_EQ(record.info.size(), 1064u);
    EXPECT_EQ(record.enrolled_name, "enrolled");
    // image_path still names the first file even though the second one loaded.
    EXPECT_EQ(record.image_path, (dir.path() / "big.bmp").string());
}

TEST(LoadBitmapFile, UnopenableFilesGiveTheFileErrorNamingThePath)
{
    ScratchDir dir;
    const std::string missing = (dir.path() / "none.bmp").string();
    const std::string folder = dir.path().string();
    // A path that passes through a regular file is reported as not found. The folder itself gives
    // access denied, and a 300-character name gives an invalid path.
    const std::string through_file = dir.write("plain", Bytes(3)) + "/x.bmp";
    const std::string too_long = folder + "/" + std::string(300, 'a') + ".bmp";
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {missing, missing + " was not found."},
        {through_file, through_file + " was not found."},
        {folder, "Access to " + folder + " was denied."},
        {too_long, too_long + " contains an invalid path."},
    };
    for (const auto& c : cases) {
        ImageRecord record;
        const LoadResult result = load_bitmap_file(record, c.path);
        EXPECT_EQ(result.status, LoadStatus::file_error);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(result.is_warning());
        // A file error leaves even a fresh record at its default.
        EXPECT_EQ(record, ImageRecord{});
    }
}

}  // namespace
}  // namespace ridgewise
