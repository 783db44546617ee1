// Writes PNG and TIFF files with the real libraries, so that the decoders are
// tested against what other programs produce.
#pragma once

#include "image/bmp_bytes.h"

#include <png.h>
#include <tiffio.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace ridgewise::testing {

// Samples are given one value per channel, rows top-down; they are packed to
// `bit_depth` here.
struct PngShape {
    // A libpng colour-type constant. encode_png works out the samples per pixel from the length of
    // the samples vector, not from this field.
    int color_type = PNG_COLOR_TYPE_GRAY;
    int bit_depth = 8;
    bool interlaced = false;
    // Written as a PLTE chunk only when non-empty; palette colour types need it.
    std::vector<png_color> palette{};
};

// libpng write callback. It appends each block to the Bytes vector registered as the io pointer,
// so the whole PNG is built in memory.
inline void append_png_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng requires a flush callback, but an in-memory vector has nothing to flush.
inline void flush_png(png_structp) {}

inline bool write_png_rows(png_structp png, png_infop info, png_bytepp rows)
{
    // libpng reports errors by longjmp back to this setjmp, which then returns non-zero. The
    // function then returns false, so the caller can still destroy the structs.
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_info(png, info);
    // Lets libpng pack one-sample-per-byte rows into depths below 8 bits, so the 2-bit and 4-bit
    // cases can pass samples unpacked.
    png_set_packing(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

inline Bytes encode_png(int width, int height, const PngShape& shape, const std::vector<std::uint16_t>& samples)
{
    // The channel count is inferred from the sample count. For example, 13 x 7 = 91 pixels with
    // 273 samples gives 3 channels.
    const int channels = static_cast<int>(samples.size() / (static_cast<std::size_t>(width) * height));
    const int bytes_per_sample = shape.bit_depth == 16 ? 2 : 1;
    // Row bytes are counted unpacked even below 8 bits, because png_set_packing does the packing
    // while writing.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * channels * bytes_per_sample;
    Bytes packed(row_bytes * height);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (bytes_per_sample == 2) {
            // PNG stores 16-bit samples big-endian, so 0x1234 becomes the bytes 0x12, 0x34.
            packed[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);
            packed[2 * i + 1] = static_cast<std::uint8_t>(samples[i]);
        } else {
            packed[i] = static_cast<std::uint8_t>(samples[i]);
        }
    }
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y) rows[y] = packed.data() + y * row_bytes;

    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append_png_bytes, flush_png);
    png_set_IHDR(png, info, width, height, shape.bit_depth, shape.color_type,
                 shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!shape.palette.empty()) {
        png_set_PLTE(png, info, shape.palette.data(), static_cast<int>(shape.palette.size()));
    }
    const bool written = write_png_rows(png, info, rows.data());
    // The structs are destroyed before any throw, so a failed fixture still releases them.
    png_destroy_write_struct(&png, &info);
    if (!written) throw std::runtime_error("PNG fixture could not be written");
    return out;
}

struct TiffShape {
    int samples_per_pixel = 1;
    int bits = 8;
    int photometric = PHOTOMETRIC_MINISBLACK;
    int compression = COMPRESSION_NONE;
    int rows_per_strip = 3;
};

// libtiff writes to a path, so the file goes into the scratch directory as fixture.tif and is read
// back. A second call with the same directory overwrites that file.
inline Bytes encode_tiff(const ScratchDir& dir, int width, int height, const TiffShape& shape,
                         const std::vector<std::uint16_t>& samples)
{
    const std::string path = (dir.path() / "fixture.tif").string();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) throw std::runtime_error("TIFF fixture could not be opened");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, shape.samples_per_pixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, shape.bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, shape.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, shape.compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, shape.rows_per_strip);
    const std::size_t per_row = static_cast<std::size_t>(width) * shape.samples_per_pixel;
    // The row buffer assumes 8 or 16 bits per sample, so bits / 8 gives 1 or 2 bytes per sample.
    std::vector<std::uint8_t> row(per_row * (shape.bits / 8));
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (std::size_t i = 0; i < per_row; ++i) {
            const std::uint16_t v = samples[y * per_row + i];
            if (shape.bits == 16) {
                std::memcpy(&row[2 * i], &v, 2);  // native order, as libtiff expects
            } else {
                row[i] = static_cast<std::uint8_t>(v);
            }
        }
        // TIFFWriteScanline returns 1 on success. Any failure stops the loop, and the file is
        // still closed before the throw.
        ok = TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(tiff);
    if (!ok) throw std::runtime_error("TIFF fixture could not be written");
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rewrites the value of a SHORT or LONG tag in the first directory of a
// little-endian TIFF, to make a file that lies about itself.
inline void patch_tiff_tag(Bytes& tiff, std::uint16_t tag, std::uint32_t value)
{
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(tiff[at] | tiff[at + 1] << 8); };
    // The offset of the first directory sits at bytes 4 to 7 of the header and is read
    // little-endian. This is why only little-endian files can be patched.
    const std::size_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | static_cast<std::size_t>(tiff[7]) << 24;
    for (std::size_t e = 0; e < u16(ifd); ++e) {
        // Each directory entry is 12 bytes, after a 2-byte entry count: the tag, then the type,
        // then the count, then the value at offset 8.
        const std::size_t entry = ifd + 2 + 12 * e;
        if (u16(entry) != tag) continue;
        // Type 3 is SHORT, whose value fills only the first two bytes of the value field. Any
        // other type gets all 32 bits written.
        if (u16(entry + 2) == 3) {
            put_u16(tiff, entry + 8, value);
        } else {
            put_u32(tiff, entry + 8, value);
        }
        return;
    }
    // Reached only when no entry in the first directory carries the tag.
    throw std::runtime_error("tag not in the TIFF fixture");
}

}  // namespace ridgewise::testing
