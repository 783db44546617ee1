// Arbitrary bytes as a bitmap file: a load either fills a consistent record
// with the file's pixel bytes or leaves the previous one exactly as it was; a
// loaded record survives the smoothing and both tints.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/bitmap.h"
#include "image/smoothing.h"
#include "image/tint.h"
#include "record_checks.h"
#include "scratch_file.h"

namespace {

using namespace ridgewise;
using fuzz::fail;
using fuzz::u32_at;

// The pixels are the file's bytes from the data offset on, zero where the file has none.
void check_pixels(const ImageRecord& record, const std::uint8_t* data, std::size_t size)
{
    if (size < kFileHeaderSize) fail("loaded a file without a header");
    const std::uint64_t offset = u32_at(data, 10);
    const std::uint64_t end = u32_at(data, 2);
    if (end > size) fail("loaded a file shorter than its header says");
    const std::size_t from_file =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, record.pixels.size()));
    if (!std::equal(record.pixels.begin(), record.pixels.begin() + static_cast<std::ptrdiff_t>(from_file),
                    data + offset)) {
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
    static const ImageRecord before = fuzz::previous_record();
    if (fuzz::accepted_and_large_bitmap(data, size)) return 0;

    ImageRecord record = before;
    const LoadResult result = load_bitmap_file(record, file.write(data, size));
    fuzz::check_load(result, record, before);
    if (!result.ok()) return 0;
    check_pixels(record, data, size);

    smooth_pixels(record.pixels, record.scratch, record.width, record.height, record.file_height);
    apply_tint(record.colour_table(), Tint::enroll);
    apply_tint(record.colour_table(), Tint::verify);
    return 0;
}
