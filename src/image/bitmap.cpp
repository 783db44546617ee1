/*
 * Loads an 8-bit bottom-up bitmap into an ImageRecord using sequential reads only: the file
 * header, a kept prefix of the info block, then the pixel data, skipping whatever lies past each
 * kept part. Everything is built in a fresh record and moved in by commit_loaded_image only after
 * every check has passed, so a failed load leaves the caller's record as it was.
 */
#include "image/bitmap.h"

#include "image/input_file.h"
#include "text/file_messages.h"

#include <algorithm>
#include <new>

namespace ridgewise {
namespace {

// Little-endian, like every bitmap header field. The caller must make sure four bytes exist from
// at.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::int32_t read_i32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::int32_t>(read_u32(bytes, at));
}

LoadResult failure(LoadStatus status, std::string_view text)
{
    return {status, std::string(text)};
}
LoadResult cant_read_2()
{
    return failure(LoadStatus::cant_read_2, messages::kCantReadFromTheFile2);
}
LoadResult read_error()
{
    return {LoadStatus::file_error, read_error_message()};
}

// The header shapes that every later stage can hold in its buffers and indexes.
bool sizes_acceptable(std::uint32_t file_size, std::uint32_t pixel_offset)
{
    // A pixel offset of at least 54 leaves room for both headers. A file size of at least the
    // offset keeps file_size - pixel_offset from wrapping in the loader.
    return pixel_offset >= kFileHeaderSize + kInfoHeaderSize && file_size >= pixel_offset;
}

bool dimensions_acceptable(std::int32_t file_width, std::int32_t file_height)
{
    if (file_width <= 0 || file_height <= 0) return false;
    if (file_width > kMaxBitmapSide || file_height > kMaxBitmapSide) return false;
    // Uses the padded width, so a 1001-pixel row counts as 1004 bytes. A negative height, which
    // marks a top-down file, fails the first test.
    return std::int64_t{padded_row_width(file_width)} * file_height <= kMaxBitmapPixels;
}

}  // namespace

std::span<std::uint8_t> ImageRecord::colour_table()
{
    // Before a load info is empty, so the span is empty too. After a load info always holds
    // kInfoBlockMinSize bytes.
    if (info.size() < kInfoBlockMinSize) return {};
    return std::span(info).subspan(kColourTableOffset, kColourTableBytes);
}

std::span<const std::uint8_t> ImageRecord::colour_table() const
{
    if (info.size() < kInfoBlockMinSize) return {};
    return std::span(info).subspan(kColourTableOffset, kColourTableBytes);
}

// Copies field by field rather than assigning the whole record, so the three path fields keep
// their values.
void commit_loaded_image(ImageRecord& record, ImageRecord&& loaded)
{
    record.image_loaded = loaded.image_loaded;
    record.height = loaded.height;
    record.width = loaded.width;
    record.file_height = loaded.file_height;
    record.file_width = loaded.file_width;
    record.pixels = std::move(loaded.pixels);
    record.scratch = std::move(loaded.scratch);
    record.info = std::move(loaded.info);
    record.file_header = loaded.file_header;
    record.scroll_size = loaded.scroll_size;
}

LoadResult load_bitmap_file(ImageRecord& record, const std::string& path)
{
    InputFile file;
    if (std::string error = file.open(path); !error.empty()) return {LoadStatus::file_error, error};
    return load_bitmap_file(record, file);
}

LoadResult load_bitmap_file(ImageRecord& record, InputFile& file)
{
    ImageRecord fresh;
    const std::ptrdiff_t header_read = file.read(fresh.file_header);
    if (header_read < 0) return read_error();
    // A header shorter than 14 bytes is a warning status, not a file error.
    if (header_read < static_cast<std::ptrdiff_t>(kFileHeaderSize)) {
        return failure(LoadStatus::cant_read_1, messages::kCantReadFromTheFile1);
    }
    const std::uint32_t file_size = read_u32(fresh.file_header, 2);
    const std::uint32_t pixel_offset = read_u32(fresh.file_header, 10);
    if (!sizes_acceptable(file_size, pixel_offset)) return cant_read_2();

    // Only the information header and the colour table are ever used: the
    // rest of the block, up to 4 GiB by its header, is read past, not kept.
    const std::uint64_t info_length = pixel_offset - kFileHeaderSize;
    // With offset 1078, all 1064 bytes are kept and none skipped. With offset 54, 40 are kept and
    // the colour table stays zero. With offset 2000, 1064 are kept and 922 skipped.
    const std::size_t info_kept =
        static_cast<std::size_t>(std::min<std::uint64_t>(info_length, kInfoBlockMinSize));
    try {
        // A short colour table reads as black entries, and the tints still fit.
        fresh.info.assign(kInfoBlockMinSize, 0);
    } catch (const std::bad_alloc&) {
        return failure(LoadStatus::no_memory, messages::kNoEnoughMemoryForOperations);
    }
    const std::ptrdiff_t info_read = file.read(std::span(fresh.info).first(info_kept));
    if (info_read < 0) return read_error();
    const std::int64_t info_skipped = file.skip(info_length - info_kept);
    if (info_skipped < 0) return read_error();
    // If the bytes read plus the bytes skipped fall short of the block length, the file ended
    // early.
    if (static_cast<std::uint64_t>(info_read) + static_cast<std::uint64_t>(info_skipped) != info_length) {
        return cant_read_2();
    }

    // Width and height sit at offsets 4 and 8 of the information header.
    const std::int32_t file_width = read_i32(fresh.info, 4);
    const std::int32_t file_height = read_i32(fresh.info, 8);
    if (!dimensions_acceptable(file_width, file_height)) return cant_read_2();
    fresh.height = file_height;
    fresh.width = padded_row_width(file_width);
    const std::size_t pixel_count =
        static_cast<std::size_t>(fresh.width) * static_cast<std::size_t>(file_height);
    fresh.pixels.assign(pixel_count, 0);
    fresh.scratch.assign(pixel_count, 0);

    // Only as much as the buffer holds is kept; the rest is still read so
    // that a file shorter than its header says is noticed.
    const std::uint64_t data_length = file_size - pixel_offset;
    // If the file holds fewer pixel bytes than the buffer, the rest stay zero and the load is
    // still accepted. If it holds more, the excess is skipped.
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(data_length, pixel_count));
    const std::ptrdiff_t kept_read = file.read(std::span(fresh.pixels).first(kept));
    if (kept_read < 0) return read_error();
    const std::int64_t dropped = file.skip(data_length - kept);
    if (dropped < 0) return read_error();
    if (static_cast<std::uint64_t>(kept_read) + static_cast<std::uint64_t>(dropped) != data_length) {
        return cant_read_2();
    }

    fresh.file_height = file_height;
    fresh.file_width = file_width;
    fresh.scroll_size = {file_width, file_height};
    fresh.image_loaded = true;
    commit_loaded_image(record, std::move(fresh));
    return {};
}

}  // namespace ridgewise
