/*
 * Writes an RgbImage, read as top-down rows of tightly packed red, green, blue bytes, choosing the
 * format from the lower-cased extension. PNG goes through libpng's simplified write API. A bitmap
 * is built in memory as a 54-byte header plus padded rows and written in one go. Both return an
 * empty string on success or a message naming the path.
 */
#include "cli/rgb_output.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace ridgewise::cli {

namespace {

std::string lower_extension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    // Lower-casing lets ".PNG" match. The unsigned char parameter keeps tolower away from negative
    // char values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Little-endian, low byte first: 54 over 4 bytes becomes 0x36 0x00 0x00 0x00.
void put_le(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string write_bmp(const std::filesystem::path& path, const RgbImage& image)
{
    // Rows are padded to a multiple of 4 bytes: width 10 gives 30 bytes, padded to 32.
    const std::size_t stride = (static_cast<std::size_t>(image.width) * 3 + 3) / 4 * 4;
    const std::size_t data = stride * image.height;
    // 14-byte file header plus 40-byte info header; zero fill leaves compression and the other
    // unset fields at 0.
    std::vector<std::uint8_t> file(54 + data, 0);
    file[0] = 'B';
    file[1] = 'M';
    // Total size at 2, pixel data offset at 10, info header size at 14, width and height at 18 and
    // 22, planes 1, 24 bits per pixel, and data size at 34. A positive height marks bottom-up row
    // order.
    put_le(file, 2, static_cast<std::uint32_t>(file.size()), 4);
    put_le(file, 10, 54, 4);
    put_le(file, 14, 40, 4);
    put_le(file, 18, static_cast<std::uint32_t>(image.width), 4);
    put_le(file, 22, static_cast<std::uint32_t>(image.height), 4);
    put_le(file, 26, 1, 2);
    put_le(file, 28, 24, 2);
    put_le(file, 34, static_cast<std::uint32_t>(data), 4);
    for (int row = 0; row < image.height; ++row) {
        // Bitmaps store the bottom row first, each pixel blue, green, red.
        const std::uint8_t* in =
            image.rgb.data() + static_cast<std::size_t>(image.height - 1 - row) * image.width * 3;
        std::uint8_t* out = file.data() + 54 + static_cast<std::size_t>(row) * stride;
        for (int x = 0; x < image.width; ++x) {
            // Swaps red and blue for the bitmap's blue-green-red order.
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // A failure to open or to write leaves the stream failed, and both cases give the same
    // message.
    if (!stream) return "cannot write " + path.string();
    return {};
}

std::string write_png(const std::filesystem::path& path, const RgbImage& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // Row stride 0 lets libpng assume tightly packed rows. The message is copied before
    // png_image_free releases the struct.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        return "cannot write " + path.string() + ": " + why;
    }
    return {};
}

}  // namespace

std::string write_rgb_image(const std::filesystem::path& path, const RgbImage& image)
{
    const std::string ext = lower_extension(path);
    if (ext == ".png") return write_png(path, image);
    if (ext == ".bmp") return write_bmp(path, image);
    return path.string() + ": the overlay file must end in .png or .bmp";
}

}  // namespace ridgewise::cli
