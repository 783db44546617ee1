/*
 * Decodes a Windows bitmap, held whole in memory, into a grey picture. decode_bmp reads the fixed
 * header fields and lets check_shape refuse compressions and depths it cannot handle. It then
 * checks the size with check_picture_size before allocating anything. Palette depths get a grey
 * table from read_palette, and colour depths get three scaled channels from colour_masks.
 * convert_row then maps each stored row to one picture row, flipping bottom-up files so that row 0
 * ends at the top.
 */
#include "image/decoders.h"

#include <array>
#include <bit>

namespace ridgewise {
namespace {

constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// Little-endian 16-bit read; the caller must keep at + 1 inside the span.
std::uint32_t u16_at(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at)
{
    // Two little-endian halves, low half first.
    return u16_at(b, at) | u16_at(b, at + 2) << 16;
}

// One colour channel selected by a bit mask, scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    // shift moves the mask's lowest set bit to bit 0, and max is the mask shifted down. A zero
    // mask gives max 0, so the channel reads as 0. For mask 0x03E0, shift is 5 and max is 31.
    explicit Channel(std::uint32_t m) : mask(m), shift(m ? std::countr_zero(m) : 0), max(m ? m >> shift : 0)
    {
    }
    std::uint8_t operator()(std::uint32_t pixel) const
    {
        if (max == 0) return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        // Rounded rescale of 0..max to 0..255: with max 31, value 16 gives (4080 + 15) / 31 = 132.
        // The 64-bit product keeps a full 32-bit mask from overflowing.
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

struct Header {
    std::uint32_t pixel_offset = 0;
    std::uint32_t info_size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows stored top-down
    std::uint32_t bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
};

Decoded check_shape(const Header& h)
{
    // An info block under 40 bytes is the OS/2 form, whose fields do not sit at the offsets
    // decode_bmp reads.
    if (h.info_size < 40)
        return unsupported("OS/2 bitmaps (" + std::to_string(h.info_size) + "-byte header)");
    if (h.compression == 1 || h.compression == 2) return unsupported("run-length compressed bitmaps");
    if (h.compression != kUncompressed && h.compression != kBitFields && h.compression != kAlphaBitFields) {
        return unsupported("bitmap compression " + std::to_string(h.compression));
    }
    const bool masked = h.compression != kUncompressed;
    switch (h.bits) {
        case 1:
        case 4:
        case 8:
        case 24:
            // Palette and 24-bit rows have fixed layouts, so masks on them are refused; 16 and 32
            // bits accept both forms.
            if (masked) return unsupported("bit-field masks on a " + std::to_string(h.bits) + "-bit bitmap");
            return {};
        case 16:
        case 32:
            return {};
        default:
            return unsupported(std::to_string(h.bits) + "-bit bitmaps");
    }
}

// Grey values of the palette entries; entries past its end stay black.
Decoded read_palette(std::span<const std::uint8_t> file, const Header& h, std::array<std::uint8_t, 256>& grey)
{
    grey.fill(0);
    // Only depths 1, 4 and 8 reach here, allowing 2, 16 or 256 entries. A colours_used of 0, or
    // one over that limit, means the full table: 4 bits with colours_used 20 reads 16 entries.
    const std::uint32_t limit = 1u << h.bits;
    const std::uint32_t count = h.colours_used == 0 || h.colours_used > limit ? limit : h.colours_used;
    // The table follows the 14-byte file header and the info block; 64-bit arithmetic keeps a huge
    // info_size from wrapping the bounds check.
    const std::uint64_t start = 14 + std::uint64_t{h.info_size};
    if (start + 4 * std::uint64_t{count} > file.size()) return damaged("the colour table is cut short");
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto e = file.subspan(static_cast<std::size_t>(start + 4 * i), 4);
        // Entries are stored blue, green, red, reserved.
        grey[i] = grey_from_rgb(e[2], e[1], e[0]);
    }
    return {};
}

std::array<Channel, 3> colour_masks(std::span<const std::uint8_t> file, const Header& h)
{
    // With bit fields, the red, green and blue masks follow a 40-byte info block at offsets 54, 58
    // and 62. A file too short to hold them falls back to the defaults below.
    if (h.compression != kUncompressed && file.size() >= 66) {
        return {Channel(u32_at(file, 54)), Channel(u32_at(file, 58)), Channel(u32_at(file, 62))};
    }
    // Without masks, 16 bits means 5-5-5, and 32 bits means 8-8-8 with the top byte unused.
    if (h.bits == 16) return {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
    return {Channel(0xFF0000), Channel(0xFF00), Channel(0xFF)};
}

// `in` must hold a full stride, which decode_bmp's length check guarantees for every row.
void convert_row(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, const Header& h,
                 const std::array<std::uint8_t, 256>& palette, const std::array<Channel, 3>& masks)
{
    for (std::size_t x = 0; x < out.size(); ++x) {
        switch (h.bits) {
            case 1:
                // Pixels are packed most significant bit first: column 10 is bit 5 of byte 1.
                out[x] = palette[(in[x / 8] >> (7 - x % 8)) & 1];
                break;
            case 4:
                // Even columns take the high nibble, odd columns the low one.
                out[x] = palette[(in[x / 2] >> (x % 2 ? 0 : 4)) & 15];
                break;
            case 8:
                out[x] = palette[in[x]];
                break;
            case 24:
                out[x] = grey_from_rgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
                break;
            default: {
                // After check_shape, 16 and 32 are the only depths left for this branch.
                const std::uint32_t p = h.bits == 16 ? u16_at(in, 2 * x) : u32_at(in, 4 * x);
                out[x] = grey_from_rgb(masks[0](p), masks[1](p), masks[2](p));
            }
        }
    }
}

}  // namespace

Decoded decode_bmp(std::span<const std::uint8_t> file, GreyPicture& picture)
{
    if (file.size() < 54) return damaged("the bitmap headers are cut short");
    Header h;
    h.pixel_offset = u32_at(file, 10);
    h.info_size = u32_at(file, 14);
    // Both fields are signed 32-bit in the file; the cast keeps a negative height, which marks
    // top-down rows.
    h.width = static_cast<std::int32_t>(u32_at(file, 18));
    h.height = static_cast<std::int32_t>(u32_at(file, 22));
    h.bits = u16_at(file, 28);
    h.compression = u32_at(file, 30);
    h.colours_used = u32_at(file, 46);
    if (Decoded shape = check_shape(h); !shape.ok()) return shape;
    const bool top_down = h.height < 0;
    const std::int64_t rows = top_down ? -h.height : h.height;
    if (Decoded size = check_picture_size(h.width, rows); !size.ok()) return size;

    std::array<std::uint8_t, 256> palette{};
    if (h.bits <= 8) {
        if (Decoded read = read_palette(file, h, palette); !read.ok()) return read;
    }
    // Computed for every depth but read only by the 16- and 32-bit branch of convert_row.
    const auto masks = colour_masks(file, h);
    // Rows are padded to whole 32-bit words: 10 pixels at 24 bits is 240 bits, rounded up to 256
    // bits, so 32 bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(h.width) * h.bits + 31) / 32 * 4;
    // With both sides bounded by check_picture_size, this 64-bit sum cannot wrap, so this one
    // check covers every subspan taken below.
    if (h.pixel_offset + stride * static_cast<std::uint64_t>(rows) > file.size()) {
        return damaged("the pixel data is shorter than the header says");
    }

    picture.resize(static_cast<std::int32_t>(h.width), static_cast<std::int32_t>(rows));
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto in = file.subspan(static_cast<std::size_t>(h.pixel_offset + stride * r),
                                     static_cast<std::size_t>(stride));
        // Bottom-up files store the last picture row first.
        const auto y = static_cast<std::int32_t>(top_down ? r : rows - 1 - r);
        convert_row(in, picture.row(y), h, palette, masks);
    }
    return {};
}

}  // namespace ridgewise
