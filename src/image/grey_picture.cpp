/*
 * Implements the grey picture's storage, the size gate every decoder passes before allocating, and
 * the conversion of a decoded picture into the bitmap record the pipeline reads.
 * record_from_picture builds the record as if an 8-bit bottom-up file with a 256-entry grey colour
 * table had been loaded. Rows are padded and flipped, the file and info headers are written
 * little-endian, and each table entry gets three equal grey values.
 */
#include "image/grey_picture.h"

#include <algorithm>

namespace ridgewise {
namespace {

// Little-endian writes into header bytes; the caller keeps at + 1 within the span.
void put_u16(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t v)
{
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t v)
{
    put_u16(bytes, at, v & 0xFFFF);
    put_u16(bytes, at + 2, v >> 16);
}

}  // namespace

void GreyPicture::resize(std::int32_t w, std::int32_t h)
{
    width = w;
    height = h;
    // assign drops the old contents and zero-fills, so a reused picture keeps nothing from before.
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
}

std::span<std::uint8_t> GreyPicture::row(std::int32_t y)
{
    // Rows have no padding, so row y starts at y * width; y must be below height.
    return std::span(pixels).subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                                     static_cast<std::size_t>(width));
}

Decoded check_picture_size(std::int64_t width, std::int64_t height)
{
    // A zero or negative side is reported as damage, not as an unsupported size.
    if (width <= 0 || height <= 0) return damaged("the image has no pixels");
    // The area limit counts rows padded to a multiple of 4, as record_from_picture stores them:
    // 1001 x 1000 counts as 1004 x 1000 = 1004000 pixels.
    const std::int64_t padded = (width + 3) / 4 * 4;
    if (width > kMaxBitmapSide || height > kMaxBitmapSide || padded * height > kMaxBitmapPixels) {
        return picture_too_large(std::to_string(width), std::to_string(height));
    }
    return {};
}

Decoded picture_too_large(std::string_view width, std::string_view height)
{
    return unsupported(std::string(width) + " x " + std::string(height) +
                       " pixels is larger than the largest image (32768 pixels a side, 64 Mi pixels)");
}

ImageRecord record_from_picture(const GreyPicture& picture)
{
    ImageRecord record;
    record.file_width = picture.width;
    record.file_height = picture.height;
    // The stored row width is the padded one, while file_width keeps the picture's own width.
    record.width = padded_row_width(picture.width);
    record.height = picture.height;
    const auto stride = static_cast<std::size_t>(record.width);
    const auto w = static_cast<std::size_t>(picture.width);
    const std::size_t pixel_bytes = stride * static_cast<std::size_t>(picture.height);
    record.pixels.assign(pixel_bytes, 0);
    record.scratch.assign(pixel_bytes, 0);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const auto source =
            picture.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * w);
        // Picture row 0 goes to the last stored row, which gives bottom-up order; the padding
        // bytes past w stay zero.
        const std::size_t file_row = static_cast<std::size_t>(picture.height - 1 - y);
        std::copy(source, source + static_cast<std::ptrdiff_t>(w),
                  record.pixels.begin() + static_cast<std::ptrdiff_t>(file_row * stride));
    }

    const std::uint32_t pixel_offset = kFileHeaderSize + kInfoBlockMinSize;
    record.file_header[0] = 'B';
    record.file_header[1] = 'M';
    put_u32(record.file_header, 2, pixel_offset + static_cast<std::uint32_t>(pixel_bytes));
    put_u32(record.file_header, 10, pixel_offset);

    record.info.assign(kInfoBlockMinSize, 0);
    put_u32(record.info, 0, kInfoHeaderSize);
    put_u32(record.info, 4, static_cast<std::uint32_t>(picture.width));
    // A positive height marks the record as bottom-up.
    put_u32(record.info, 8, static_cast<std::uint32_t>(picture.height));
    put_u16(record.info, 12, 1);  // planes
    put_u16(record.info, 14, 8);  // bits per pixel
    // Offset 20 of the info block is the image size in bytes, padding included.
    put_u32(record.info, 20, static_cast<std::uint32_t>(pixel_bytes));
    // Offset 32 is the colours-used count.
    put_u32(record.info, 32, kColourTableEntries);
    std::span<std::uint8_t> table = record.colour_table();
    for (std::size_t i = 0; i < kColourTableEntries; ++i) {
        // Each entry's blue, green and red bytes equal its index; the fourth byte is not written
        // here.
        std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(4 * i), 3, static_cast<std::uint8_t>(i));
    }

    record.scroll_size = {picture.width, picture.height};
    record.image_loaded = true;
    return record;
}

}  // namespace ridgewise
