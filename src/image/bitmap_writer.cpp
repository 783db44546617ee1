/*
 * Builds a complete bitmap file in memory and then writes it in one go: a 14-byte file header, a
 * 40-byte information header, a 256-entry grey colour table and the rows, each padded with zeros
 * to a multiple of 4 bytes. write_bitmap_file_top_down only reverses the row order and hands over
 * to write_bitmap_file, so both share the same size checks and encoding.
 */
#include "image/bitmap_writer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ridgewise {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kColourCount = 256;
constexpr int kPixelOffset = kFileHeaderSize + kInfoHeaderSize + 4 * kColourCount;  // 1078

// Little-endian, the byte order of every bitmap header field.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

void check_sizes(int width, int height, std::size_t pixel_count)
{
    if (width <= 0 || height <= 0) throw std::invalid_argument("bitmap sizes must be positive");
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) != pixel_count) {
        throw std::invalid_argument("bitmap pixel buffer does not hold width x height bytes");
    }
    // Keeps the 32-bit size fields of the headers exact.
    if (static_cast<std::uint64_t>(width + 3) * static_cast<std::uint64_t>(height) > 0x7FFF0000ull) {
        throw std::invalid_argument("bitmap too large");
    }
}

void store(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    // Truncation makes the new image replace a longer existing file completely.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
    }
    // Tested again after close, so a failure while flushing is reported as well as a failure to
    // open.
    if (!file) {
        const int error = errno;
        // errno can be zero when the stream failed without a system error, hence the fallback
        // text.
        throw std::runtime_error("cannot write bitmap file '" + path.string() +
                                 "': " + (error != 0 ? std::strerror(error) : "write failed"));
    }
}

}  // namespace

std::vector<std::uint8_t> encode_bitmap(int width, int height, std::span<const std::uint8_t> pixels)
{
    check_sizes(width, height, pixels.size());
    const auto w = static_cast<std::size_t>(width);
    // A width of 5 gives a stride of 8, so each row gets 3 zero bytes.
    const auto stride = (w + 3) / 4 * 4;
    const auto image_size = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height));

    std::vector<std::uint8_t> out;
    out.reserve(kPixelOffset + image_size);
    out.push_back('B');
    out.push_back('M');
    put_u32(out, kPixelOffset + image_size);
    put_u32(out, 0);  // two reserved words
    put_u32(out, kPixelOffset);

    put_u32(out, kInfoHeaderSize);
    put_u32(out, static_cast<std::uint32_t>(width));
    put_u32(out, static_cast<std::uint32_t>(height));  // positive: bottom-up
    put_u16(out, 1);                                   // planes
    put_u16(out, 8);                                   // bits per pixel
    put_u32(out, 0);                                   // uncompressed
    put_u32(out, image_size);
    put_u32(out, 0);  // no stated resolution
    put_u32(out, 0);
    // 256 colours are used; the following 0 marks all of them as important.
    put_u32(out, kColourCount);
    put_u32(out, 0);

    for (int i = 0; i < kColourCount; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        // Blue, green and red are all i, so index i shows as grey level i.
        out.insert(out.end(), {v, v, v, 0});
    }
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
        const auto first = pixels.begin() + static_cast<std::ptrdiff_t>(row * w);
        out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(w));
        out.insert(out.end(), stride - w, 0);
    }
    return out;
}

void write_bitmap_file(const std::filesystem::path& path, int width, int height,
                       std::span<const std::uint8_t> pixels)
{
    store(path, encode_bitmap(width, height, pixels));
}

void write_bitmap_file_top_down(const std::filesystem::path& path, int width, int height,
                                std::span<const std::uint8_t> pixels)
{
    check_sizes(width, height, pixels.size());
    const auto w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> flipped(pixels.size());
    // Row r lands at row height - 1 - r, so with height 3 rows 0, 1 and 2 become 2, 1 and 0.
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
        const auto source = pixels.begin() + static_cast<std::ptrdiff_t>(row * w);
        std::copy(
            source, source + static_cast<std::ptrdiff_t>(w),
            flipped.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(height) - 1 - row) * w));
    }
    // write_bitmap_file checks the sizes again before it encodes.
    write_bitmap_file(path, width, height, flipped);
}

}  // namespace ridgewise
