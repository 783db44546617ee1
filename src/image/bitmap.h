// The loaded-bitmap state of the view and the loader that fills it from an
// 8-bit, uncompressed, bottom-up Windows bitmap file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/tint.h"

namespace ridgewise {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kColourTableOffset = 40;                                     // within the info block
constexpr std::size_t kInfoBlockMinSize = kColourTableOffset + kColourTableBytes;  // 1064

// Header limits beyond which a file is refused: every index, padded size and
// working buffer of the detector stays in range below them.
constexpr std::int32_t kMaxBitmapSide = 32768;
constexpr std::int64_t kMaxBitmapPixels = std::int64_t{64} * 1024 * 1024;

struct ScrollSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const ScrollSize&) const = default;
};

struct ImageRecord {
    bool image_loaded = false;
    std::string image_path;     // chosen in Open or Enroll
    std::string enrolled_name;  // chosen in Enroll
    std::string tested_name;    // chosen in Verify
    std::int32_t height = 0;
    std::int32_t width = 0;  // bytes per stored row: file_width rounded up to a multiple of 4
    std::int32_t file_height = 0;
    std::int32_t file_width = 0;
    // height rows of width bytes in file order: row 0 is the bottom row of the picture.
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> scratch;  // same size, for the smoothing
    // Information header followed by the colour table at kColourTableOffset:
    // the first kInfoBlockMinSize bytes of the file's block, zero-filled when
    // it is shorter, so the tints always fit.
    std::vector<std::uint8_t> info;
    std::array<std::uint8_t, kFileHeaderSize> file_header{};
    ScrollSize scroll_size;

    // The 256 colour-table entries (blue, green, red, reserved), empty before a load.
    std::span<std::uint8_t> colour_table();
    std::span<const std::uint8_t> colour_table() const;

    bool operator==(const ImageRecord&) const = default;
};

enum class LoadStatus {
    loaded,
    file_error,   // could not be opened or read: the file-error text
    cant_read_1,  // fewer than 14 bytes
    no_memory,    // the info block could not be allocated
    cant_read_2,  // short info block or pixel data, or a refused header
    unsupported,  // an image file of a kind or shape that cannot be converted
    damaged,      // an image file that cannot be decoded
};

struct LoadResult {
    LoadStatus status = LoadStatus::loaded;
    std::string message;  // the text to show; empty when loaded

    bool ok() const { return status == LoadStatus::loaded; }
    // The three bitmap warnings carry the caption "Warning"; the rest the application title.
    bool is_warning() const
    {
        return status == LoadStatus::cant_read_1 || status == LoadStatus::no_memory ||
               status == LoadStatus::cant_read_2;
    }
};

// Reads the bitmap at `path` (the record's image_path or tested_name, set by
// the caller) with sequential reads. On success every image field of the
// record is replaced and image_loaded is true; on failure the record is left
// exactly as it was. The path fields are never touched. Running out of memory
// for the pixel buffers throws std::bad_alloc, as any other command would.
LoadResult load_bitmap_file(ImageRecord& record, const std::string& path);

class InputFile;
// The same from a file already opened and not yet read from (bytes peeked are not read).
LoadResult load_bitmap_file(ImageRecord& record, InputFile& file);

// Moves the image fields of `loaded` into `record`, keeping record's paths.
void commit_loaded_image(ImageRecord& record, ImageRecord&& loaded);

// Working width of a row: `file_width` rounded up to a multiple of 4.
constexpr std::int32_t padded_row_width(std::int32_t file_width)
{
    return (file_width + 3) / 4 * 4;
}

}  // namespace ridgewise
