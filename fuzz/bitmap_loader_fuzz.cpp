// Arbitrary bytes as a bitmap file: a load either fills a consistent record or
// leaves the previous one exactly as it was; a loaded record survives the
// smoothing and both tints.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/bitmap.h"
#include "image/bmp_bytes.h"
#include "image/smoothing.h"
#include "image/tint.h"
#include "scratch_file.h"

namespace {

using namespace ridgewise;
using fuzz::fail;

// Random header bytes mostly make huge sides, and zero-filling up to 2 x 64 MB
// for each such input would slow the run a thousandfold. Accepted sides above
// a megapixel take the same paths as small ones (the benchmark loads the
// largest), so those inputs are skipped; refused ones are still loaded.
constexpr std::size_t kLargestLoaded = std::size_t{1} << 20;

bool accepted_and_large(const std::uint8_t* data, std::size_t size)
{
    if (size < kFileHeaderSize + 12) return false;
    const auto side = [&](std::size_t at) {
        return static_cast<std::int32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                         static_cast<std::uint32_t>(data[at + 3]) << 24);
    };
    const std::int32_t width = side(kFileHeaderSize + 4);
    const std::int32_t height = side(kFileHeaderSize + 8);
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
    const std::int64_t pixels = std::int64_t{padded_row_width(width)} * height;
    return pixels > static_cast<std::int64_t>(kLargestLoaded) && pixels <= kMaxBitmapPixels;
}

const ImageRecord& previous_record()
{
    static const ImageRecord record = [] {
        fuzz::ScratchFile file;
        const testing::Bytes bytes = testing::make_bmp({.width = 5, .height = 3});
        ImageRecord loaded;
        loaded.image_path = "previous.bmp";
        loaded.enrolled_name = "enrolled.bmp";
        if (!load_bitmap_file(loaded, file.write(bytes.data(), bytes.size())).ok()) fail("baseline load");
        return loaded;
    }();
    return record;
}

std::uint32_t u32_at(const std::uint8_t* data, std::size_t at)
{
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

void check_loaded(const ImageRecord& record, const ImageRecord& before, const std::uint8_t* data,
                  std::size_t size)
{
    if (!record.image_loaded) fail("loaded record not marked loaded");
    if (record.image_path != before.image_path || record.enrolled_name != before.enrolled_name) {
        fail("load touched the path fields");
    }
    if (record.file_width <= 0 || record.file_height <= 0 || record.file_width > kMaxBitmapSide ||
        record.file_height > kMaxBitmapSide) {
        fail("loaded sides out of range");
    }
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

    // The pixels are the file's bytes from the data offset on, zero where the file has none.
    if (size < kFileHeaderSize) fail("loaded a file without a header");
    const std::uint64_t offset = u32_at(data, 10);
    const std::uint64_t end = u32_at(data, 2);
    if (end > size) fail("loaded a file shorter than its header says");
    const std::size_t from_file = static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, count));
    if (!std::equal(record.pixels.begin(), record.pixels.begin() + from_file, data + offset)) {
        fail("pixel differs from the file");
    }
    if (std::any_of(record.pixels.begin() + static_cast<std::ptrdiff_t>(from_file), record.pixels.end(),
                    [](auto p) { return p != 0; })) {
        fail("pixel beyond the file's data is not zero");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile file;
    if (accepted_and_large(data, size)) return 0;
    const ImageRecord& before = previous_record();
    const std::string& path = file.write(data, size);

    ImageRecord record = before;
    const LoadResult result = load_bitmap_file(record, path);
    if (!result.ok()) {
        if (result.message.empty()) fail("failure without a message");
        if (!(record == before)) fail("failed load changed the record");
        return 0;
    }
    if (!result.message.empty()) fail("success with a message");
    check_loaded(record, before, data, size);

    smooth_pixels(record.pixels, record.scratch, record.width, record.height, record.file_height);
    apply_tint(record.colour_table(), Tint::enroll);
    apply_tint(record.colour_table(), Tint::verify);
    return 0;
}
