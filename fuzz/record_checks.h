// Checks shared by the targets that load images: a load either fills a
// consistent record or leaves the previous one exactly as it was.
#pragma once

#include <cstdint>

#include "image/bitmap.h"

namespace ridgewise::fuzz {

// A loaded record, with paths and an enrolled name, for the loads to replace.
ImageRecord previous_record();

// Fails unless `result` and `record` agree with a load that started from `before`:
// untouched on failure, every size and buffer consistent on success.
void check_load(const LoadResult& result, const ImageRecord& record, const ImageRecord& before);

// The little-endian 32-bit value at `at`.
inline std::uint32_t u32_at(const std::uint8_t* data, std::size_t at)
{
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

// Random header bytes mostly make huge sides, and zero-filling (and smoothing)
// up to 2 x 64 MB for each such input would slow a run a thousandfold. Sides
// accepted above 64 kilopixels take the same paths as small ones (the benchmark
// loads the largest), so the targets skip bitmap files whose header asks for
// them; refused sides are still loaded.
constexpr std::int64_t kLargestLoaded = std::int64_t{1} << 16;
bool accepted_and_large_bitmap(const std::uint8_t* data, std::size_t size);

}  // namespace ridgewise::fuzz
