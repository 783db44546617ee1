// Arbitrary bytes through the entry point for every image file (bitmaps of any
// shape, PNG, TIFF, Netpbm): a consistent record or the previous one kept
// exactly, and a loaded record survives the smoothing and both tints.
#include <cstddef>
#include <cstdint>

#include "image/image_formats.h"
#include "image/smoothing.h"
#include "image/tint.h"
#include "record_checks.h"
#include "scratch_file.h"

using namespace ridgewise;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile file;
    static const ImageRecord before = fuzz::previous_record();

    if (size >= 2 && data[0] == 'B' && data[1] == 'M' && fuzz::accepted_and_large_bitmap(data, size))
        return 0;

    ImageRecord record = before;
    const LoadResult result = load_image_file(record, file.write(data, size));
    fuzz::check_load(result, record, before);
    if (!result.ok()) return 0;

    // Other formats can still ask for up to 64 megapixels; only the loading matters here.
    if (record.pixels.size() > fuzz::kLargestLoaded) return 0;
    smooth_pixels(record.pixels, record.scratch, record.width, record.height, record.file_height);
    apply_tint(record.colour_table(), Tint::enroll);
    apply_tint(record.colour_table(), Tint::verify);
    return 0;
}
