// One entry point for every image file the program accepts: the 8-bit
// bottom-up bitmap goes through load_bitmap_file unchanged; PNG, TIFF, Netpbm
// and bitmaps of other shapes are converted to an 8-bit grey bottom-up record
// with a grey colour table. Colour becomes grey by ITU-R BT.601 luma weights.
#pragma once

#include "image/bitmap.h"

#include <cstdint>
#include <string>

namespace ridgewise {

// Files larger than this are refused before they are read.
constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{256} << 20;

// Fills `record` from the file at `path`, chosen by the file's leading bytes.
// On failure the record is left exactly as it was and the result names the
// file and what is unsupported or damaged; the path fields are never touched.
// Running out of memory throws std::bad_alloc, as in load_bitmap_file.
LoadResult load_image_file(ImageRecord& record, const std::string& path);

class InputFile;
// The same from `file`, opened from `path` and not yet read from: each input
// is read once, so a pipe works as well as a file.
LoadResult load_image_file(ImageRecord& record, InputFile& file, const std::string& path);

}  // namespace ridgewise
