/*
 * Shared checks for the image-loading targets. previous_record loads a synthetic 5 x 3 bitmap with
 * its path fields set, giving the baseline each load starts from. check_load compares a load's
 * result against that baseline: a failure must carry a message and leave the record equal to it,
 * and a success must carry no message and pass check_loaded's size and buffer checks.
 * accepted_and_large_bitmap lets targets skip bitmap headers that would be accepted but are costly
 * to load.
 */
#include "record_checks.h"

#include "image/bmp_bytes.h"
#include "image/tint.h"
#include "scratch_file.h"

namespace ridgewise::fuzz {
namespace {

void check_loaded(const ImageRecord& record, const ImageRecord& before)
{
    if (!record.image_loaded) fail("loaded record not marked loaded");
    if (record.image_path != before.image_path || record.enrolled_name != before.enrolled_name ||
        record.tested_name != before.tested_name) {
        fail("load touched the path fields");
    }
    if (record.file_width <= 0 || record.file_height <= 0 || record.file_width > kMaxBitmapSide ||
        record.file_height > kMaxBitmapSide) {
        fail("loaded sides out of range");
    }
    // Stored rows are padded to a multiple of 4, so file width 5 gives width 8.
    if (record.width != padded_row_width(record.file_width) || record.width % 4 != 0) fail("row width");
    if (record.height != record.file_height) fail("height");
    const std::size_t count =
        static_cast<std::size_t>(record.width) * static_cast<std::size_t>(record.height);
    if (count > static_cast<std::size_t>(kMaxBitmapPixels)) fail("more pixels than the limit");
    if (record.pixels.size() != count || record.scratch.size() != count) fail("pixel buffer sizes");
    if (record.info.size() < kInfoBlockMinSize || record.colour_table().size() != kColourTableBytes) {
        fail("info block too short for the tints");
    }
    if (!(record.scroll_size == ScrollSize{record.file_width, record.file_height})) fail("scroll size");
}

}  // namespace

bool accepted_and_large_bitmap(const std::uint8_t* data, std::size_t size)
{
    // Width and height sit at offsets 4 to 11 past the file header, so shorter input cannot be
    // read here.
    if (size < kFileHeaderSize + 12) return false;
    // The int32 cast keeps the sign, and widening to int64 lets the negation on the next line take
    // INT32_MIN without overflow.
    const std::int64_t width = static_cast<std::int32_t>(u32_at(data, kFileHeaderSize + 4));
    const std::int64_t rows = static_cast<std::int32_t>(u32_at(data, kFileHeaderSize + 8));
    const std::int64_t height = rows < 0 ? -rows : rows;  // other shapes may be stored top-down
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
    // Pixels counted with padded rows, as check_loaded does: width 5, height 3 gives (5 + 3) / 4 *
    // 4 * 3 = 24.
    const std::int64_t pixels = (width + 3) / 4 * 4 * height;
    return pixels > kLargestLoaded && pixels <= kMaxBitmapPixels;
}

ImageRecord previous_record()
{
    ScratchFile file;
    const testing::Bytes bytes = testing::make_bmp({.width = 5, .height = 3});
    ImageRecord loaded;
    loaded.image_path = "previous.bmp";
    loaded.enrolled_name = "enrolled.bmp";
    loaded.tested_name = "tested.bmp";
    if (!load_bitmap_file(loaded, file.write(bytes.data(), bytes.size())).ok()) fail("baseline load");
    return loaded;
}

void check_load(const LoadResult& result, const ImageRecord& record, const ImageRecord& before)
{
    if (!result.ok()) {
        // Refusals must always say why.
        if (result.message.empty()) fail("failure without a message");
        if (!(record == before)) fail("failed load changed the record");
        return;
    }
    if (!result.message.empty()) fail("success with a message");
    check_loaded(record, before);
}

}  // namespace ridgewise::fuzz
