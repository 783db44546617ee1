// The common form every image decoder produces, and its conversion into the
// 8-bit grey bottom-up record the pipeline reads.
#pragma once

#include "image/bitmap.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ridgewise {

// One grey byte per pixel, rows in picture order (row 0 at the top), no padding.
struct GreyPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;

    // Allocates width x height zero bytes.
    void resize(std::int32_t w, std::int32_t h);
    std::span<std::uint8_t> row(std::int32_t y);
};

enum class DecodeStatus { ok, unsupported, damaged };

struct Decoded {
    DecodeStatus status = DecodeStatus::ok;
    std::string reason;  // what is unsupported or wrong, for the user

    bool ok() const { return status == DecodeStatus::ok; }
};

inline Decoded unsupported(std::string reason)
{
    return {DecodeStatus::unsupported, std::move(reason)};
}
inline Decoded damaged(std::string reason)
{
    return {DecodeStatus::damaged, std::move(reason)};
}

// The refusal for sizes the pipeline cannot hold (see kMaxBitmapSide,
// kMaxBitmapPixels), or ok; decoders ask before allocating anything.
Decoded check_picture_size(std::int64_t width, std::int64_t height);
// The refusal of check_picture_size, for sizes given as the file's own digits.
Decoded picture_too_large(std::string_view width, std::string_view height);

// Luma of ITU-R BT.601 in integers, rounded: (299 R + 587 G + 114 B + 500) / 1000.
// Equal channels give that value back unchanged.
constexpr std::uint8_t grey_from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// The record a bottom-up 8-bit bitmap of this picture with a grey colour
// table loads into: rows flipped to file order, each padded with zero bytes
// to a multiple of 4, headers as such a file would carry them.
ImageRecord record_from_picture(const GreyPicture& picture);

}  // namespace ridgewise
