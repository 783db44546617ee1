/*
 * Tests that load_image_file reads PNG, TIFF, Netpbm and many bitmap layouts into exactly the
 * record the program's own bitmap loader gives for an 8-bit bottom-up twin of the same grey
 * picture. Fixtures come from libpng and libtiff, from hand-built Netpbm files and bitmaps, and
 * from make_bmp for the program's own bitmap shape. Further tests check colour-to-grey conversion
 * and that own-shape bitmaps and unknown files pass straight to load_bitmap_file. They also check
 * that refusals name the path and leave the record untouched, and that random corruption never
 * breaks these rules.
 */
#include "image/image_formats.h"

#include "image/bitmap_writer.h"
#include "image/bmp_bytes.h"
#include "image/format_fixtures.h"
#include "image/grey_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <random>

namespace ridgewise {
namespace {

using testing::Bytes;
using testing::make_bmp;
using testing::ScratchDir;
using Samples = std::vector<std::uint16_t>;

// A 13-pixel row pads to 16 bytes at 8 bits, and 13 x 24 bits = 39 bytes pads to 40.
constexpr int kW = 13;  // odd, so that rows get padding
constexpr int kH = 7;

// A grey picture, rows top-down, using `levels` evenly spaced grey values.
std::vector<std::uint8_t> picture(int levels = 256)
{
    std::vector<std::uint8_t> grey(kW * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // A fixed mixing pattern of levels, scaled so that level 0 is 0 and the top level is
            // 255. With 4 levels, level 1 becomes 85.
            const int level = (x * 37 + y * 91 + 11) % levels;
            grey[y * kW + x] = static_cast<std::uint8_t>(level * 255 / (levels - 1));
        }
    }
    return grey;
}

// Reverses the row order of a kW x kH picture. This turns top-down rows into the bottom-up order
// that encode_bitmap expects as file order.
std::vector<std::uint8_t> flipped(const std::vector<std::uint8_t>& top_down)
{
    std::vector<std::uint8_t> rows;
    for (int y = kH - 1; y >= 0; --y)
        rows.insert(rows.end(), top_down.begin() + y * kW, top_down.begin() + (y + 1) * kW);
    return rows;
}

// What the program's own loader makes of the 8-bit bottom-up bitmap of `grey`.
ImageRecord bitmap_twin(const std::vector<std::uint8_t>& grey)
{
    ScratchDir dir;
    ImageRecord twin;
    // The picture is flipped first because encode_bitmap takes rows in file order. The file is
    // then loaded with load_bitmap_file, so the expected record is whatever that loader makes of
    // it.
    const std::string path = dir.write("twin.bmp", encode_bitmap(kW, kH, flipped(grey)));
    EXPECT_TRUE(load_bitmap_file(twin, path).ok());
    return twin;
}

// Field by field, so that a failure shows where the records part.
void expect_same_record(const ImageRecord& actual, const ImageRecord& expected)
{
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.file_width, expected.file_width);
    EXPECT_EQ(actual.file_height, expected.file_height);
    EXPECT_EQ(actual.pixels, expected.pixels);
    EXPECT_EQ(actual.info, expected.info);
    // The whole-record comparison also covers any fields not compared one by one above.
    EXPECT_TRUE(actual == expected);
}

// Repeats each grey value across channels, times scale. Scale 257 maps 8-bit 200 to 16-bit 51400,
// whose high byte is 200 again.
Samples repeat_channels(const std::vector<std::uint8_t>& grey, int channels, int scale = 1)
{
    Samples samples;
    for (std::uint8_t v : grey)
        samples.insert(samples.end(), channels, static_cast<std::uint16_t>(v * scale));
    return samples;
}

// Bitmaps of the shapes other programs write. `values` are palette indices for
// up to 8 bits, else 0xRRGGBB; rows top-down.
struct BmpShape {
    int bits = 24;
    bool top_down = false;
    // One grey palette entry per index. Its length is also written to the colours-used field at
    // offset 46.
    std::vector<std::uint8_t> palette_grey{};
    // The compression field. The value 3 means bit fields, which adds 12 bytes of channel masks
    // after the 40-byte info header and moves the palette and pixels along.
    std::uint32_t compression = 0;
};

Bytes encode_bmp_shape(const BmpShape& s, const std::vector<std::uint32_t>& values)
{
    const std::size_t masks = s.compression == 3 ? 12 : 0;
    const std::size_t offset = 54 + masks + 4 * s.palette_grey.size();
    // Rows pad to whole 32-bit words. At 13 pixels wide, 1 bit gives 4 bytes, 4 bits 8, 8 bits 16,
    // 24 bits 40 and 32 bits 52.
    const std::size_t stride = (static_cast<std::size_t>(kW) * s.bits + 31) / 32 * 4;
    Bytes file(offset + stride * kH, 0);
    file[0] = 'B';
    file[1] = 'M';
    testing::put_u32(file, 2, static_cast<std::uint32_t>(file.size()));
    testing::put_u32(file, 10, static_cast<std::uint32_t>(offset));
    testing::put_u32(file, 14, 40);
    testing::put_u32(file, 18, kW);
    // A negative height marks a top-down bitmap. The cast stores -7 as its two's-complement bit
    // pattern.
    testing::put_u32(file, 22, static_cast<std::uint32_t>(s.top_down ? -kH : kH));
    testing::put_u16(file, 26, 1);
    testing::put_u16(file, 28, static_cast<std::uint32_t>(s.bits));
    testing::put_u32(file, 30, s.compression);
    testing::put_u32(file, 46, static_cast<std::uint32_t>(s.palette_grey.size()));
    if (masks) {  // 5-6-5, or a byte each in the unusual order R, G, B from the low end
        const bool wide = s.bits == 32;
        testing::put_u32(file, 54, wide ? 0x0000FF : 0xF800);
        testing::put_u32(file, 58, wide ? 0x00FF00 : 0x07E0);
        testing::put_u32(file, 62, wide ? 0xFF0000 : 0x001F);
    }
    for (std::size_t i = 0; i < s.palette_grey.size(); ++i) {
        for (int c = 0; c < 3; ++c) file[54 + masks + 4 * i + c] = s.palette_grey[i];
    }
    for (int y = 0; y < kH; ++y) {
        // Picks the file row for picture row y. A top-down file keeps it at y; a bottom-up file
        // puts picture row 0 at file row 6 of 7.
        const std::size_t row = offset + stride * (s.top_down ? y : kH - 1 - y);
        for (int x = 0; x < kW; ++x) {
            const std::uint32_t v = values[y * kW + x];
            const std::uint8_t r = v >> 16, g = v >> 8 & 255, b = v & 255;
            switch (s.bits) {
                case 1:
                    // Pixels fill each byte from the most significant bit. x = 0 lands in bit 7 of
                    // the first byte and x = 9 in bit 6 of the second, so values must be 0 or 1.
                    file[row + x / 8] |= static_cast<std::uint8_t>(v << (7 - x % 8));
                    break;
                case 4:
                    // Even x takes the high nibble and odd x the low one.
                    file[row + x / 2] |= static_cast<std::uint8_t>(v << (x % 2 ? 0 : 4));
                    break;
                case 8:
                    file[row + x] = static_cast<std::uint8_t>(v);
                    break;
                case 16:
                    // 5-6-5 packing keeps the top 5, 6 and 5 bits of red, green and blue, so
                    // 0xFF0000 becomes 0xF800.
                    testing::put_u16(file, row + 2 * x, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
                    break;
                case 24:
                    // Stored as blue, green, red, the byte order 24-bit bitmaps use.
                    file[row + 3 * x] = b, file[row + 3 * x + 1] = g, file[row + 3 * x + 2] = r;
                    break;
                case 32:
                    // Without masks, a 32-bit pixel is blue, green and red in the low three bytes
                    // with 0xFF on top. With masks, red goes in the low byte to match the masks
                    // written above, so the loader must apply the masks to recover the colours.
                    testing::put_u32(file, row + 4 * x, masks ? (b << 16 | g << 8 | r) : (v | 0xFF000000u));
                    break;
            }
        }
    }
    return file;
}

std::vector<std::uint32_t> as_rgb(const std::vector<std::uint8_t>& grey)
{
    std::vector<std::uint32_t> rgb;
    // Equal red, green and blue, so grey 0x80 becomes 0x808080.
    for (std::uint8_t v : grey) rgb.push_back(v * 0x010101u);
    return rgb;
}

std::vector<std::uint32_t> as_indices(const std::vector<std::uint8_t>& grey, int step)
{
    std::vector<std::uint32_t> indices;
    // Maps grey values to palette indices. With step 17 and a 16-level picture, 255 gives index 15
    // and 17 gives index 1.
    for (std::uint8_t v : grey) indices.push_back(v / step);
    return indices;
}

std::vector<std::uint8_t> grey_ramp(int levels)
{
    std::vector<std::uint8_t> ramp;
    // Evenly spaced greys, for example 0, 85, 170, 255 for 4 levels. It uses the same formula as
    // picture, so indices map back to exactly the picture's greys.
    for (int i = 0; i < levels; ++i) ramp.push_back(static_cast<std::uint8_t>(i * 255 / (levels - 1)));
    return ramp;
}

Bytes netpbm(const std::string& header, const std::vector<std::uint8_t>& body)
{
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::string ascii_samples(const Samples& samples)
{
    std::string text;
    for (std::size_t i = 0; i < samples.size(); ++i)
        text += std::to_string(samples[i]) + (i % 9 == 8 ? "\n" : " ");
    return text;
}

struct TwinCase {
    const char* name;
    int levels;  // grey values the format can hold
    // Takes the scratch directory because the TIFF fixture can only be made through a file.
    std::function<Bytes(const ScratchDir&, const std::vector<std::uint8_t>&)> encode;
};

std::vector<png_color> grey_palette(int levels)
{
    std::vector<png_color> palette;
    for (std::uint8_t v : grey_ramp(levels)) palette.push_back({v, v, v});
    return palette;
}

TEST(LoadImageFile, EveryFormatLoadsLikeItsEightBitBitmapTwin)
{
    using testing::encode_png;
    using testing::encode_tiff;
    using testing::PngShape;
    using testing::TiffShape;
    using G = std::vector<std::uint8_t>;
    // Each case stores the same picture, limited to the grey levels its format can hold. The
    // loaded record must therefore equal the 8-bit bitmap twin exactly.
    const TwinCase cases[] = {
        {"PNG grey 8", 256, [](auto&, const G& g) { return encode_png(kW, kH, {}, repeat_channels(g, 1)); }},
        {"PNG grey 16", 256,
         [](auto&, const G& g) { return encode_png(kW, kH, {.bit_depth = 16}, repeat_channels(g, 1, 257)); }},
        {"PNG grey 2-bit", 4,
         [](auto&, const G& g) {
             Samples s;
             // A 4-level picture holds 0, 85, 170 and 255, so dividing by 85 gives the 2-bit
             // samples 0 to 3.
             for (auto v : g) s.push_back(v / 85);
             return encode_png(kW, kH, {.bit_depth = 2}, s);
         }},
        {"PNG interlaced", 256,
         [](auto&, const G& g) { return encode_png(kW, kH, {.interlaced = true}, repeat_channels(g, 1)); }},
        {"PNG RGB", 256,
         [](auto&, const G& g) {
             return encode_png(kW, kH, {.color_type = PNG_COLOR_TYPE_RGB}, repeat_channels(g, 3));
         }},
        {"PNG grey + alpha", 256,
         [](auto&, const G& g) {
             Samples s;
             // Alpha varies from pixel to pixel, yet the loaded grey must still match the twin
             // made from the grey channel alone.
             for (auto v : g) s.insert(s.end(), {v, static_cast<std::uint16_t>(v / 3)});
             return encode_png(kW, kH, {.color_type = PNG_COLOR_TYPE_GRAY_ALPHA}, s);
         }},
        {"PNG 4-bit palette", 16,
         [](auto&, const G& g) {
             Samples s;
             // A 16-level picture divides by 17 into indices 0 to 15 of a 16-entry grey palette.
             for (auto v : g) s.push_back(v / 17);
             return encode_png(
                 kW, kH, {.color_type = PNG_COLOR_TYPE_PALETTE, .bit_depth = 4, .palette = grey_palette(16)},
                 s);
         }},
        {"TIFF grey 8", 256,
         [](auto& d, const G& g) { return encode_tiff(d, kW, kH, {}, repeat_channels(g, 1)); }},
        {"TIFF grey 8 LZW", 256,
         [](auto& d, const G& g) {
             return encode_tiff(d, kW, kH, {.compression = COMPRESSION_LZW}, repeat_channels(g, 1));
         }},
        {"TIFF white is zero", 256,
         [](auto& d, const G& g) {
             Samples s;
             // White-is-zero files store 255 - v, so the loader must invert the samples to match
             // the twin.
             for (auto v : g) s.push_back(255 - v);
             return encode_tiff(d, kW, kH, {.photometric = PHOTOMETRIC_MINISWHITE}, s);
         }},
        {"TIFF RGB deflate", 256,
         [](auto& d, const G& g) {
             return encode_tiff(d, kW, kH,
                                {.samples_per_pixel = 3,
                                 .photometric = PHOTOMETRIC_RGB,
                                 .compression = COMPRESSION_ADOBE_DEFLATE},
                                repeat_channels(g, 3));
         }},
        {"PGM P5", 256, [](auto&, const G& g) { return netpbm("P5\n# scanner\n13 7\n255\n", g); }},
        {"PGM P5 16-bit", 256,
         [](auto&, const G& g) {
             std::vector<std::uint8_t> body;
             for (auto v : g) body.insert(body.end(), {v, v});  // v * 257, big-endian
             // All header tokens on one line, separated by spaces, with no comment.
             return netpbm("P5 13 7 65535\n", body);
         }},
        {"PGM P2", 256,
         [](auto&, const G& g) {
             const std::string text = "P2\n13 7\n255\n" + ascii_samples(repeat_channels(g, 1));
             return Bytes(text.begin(), text.end());
         }},
        {"PGM P5 maxval 15", 16,
         [](auto&, const G& g) {
             std::vector<std::uint8_t> body;
             for (auto v : g) body.push_back(v / 17);
             // With maxval 15, the samples 0 to 15 must scale back up to the original multiples of
             // 17.
             return netpbm("P5\n13 7\n15\n", body);
         }},
        {"PPM P6", 256,
         [](auto&, const G& g) {
             std::vector<std::uint8_t> body;
             for (auto v : g) body.insert(body.end(), {v, v, v});
             return netpbm("P6\n13 7\n255\n", body);
         }},
        {"BMP 8-bit top-down", 256,
         [](auto&, const G& g) {
             return encode_bmp_shape({8, true, grey_ramp(256)}, as_indices(g, 1));
         }},
        {"BMP 8-bit permuted palette top-down", 256,
         [](auto&, const G& g) {
             // A reversed palette with reversed indices: index 255 - v still names grey v. The
             // loader must look each index up in the palette rather than use it as a grey value.
             G palette = grey_ramp(256);
             std::reverse(palette.begin(), palette.end());
             std::vector<std::uint32_t> indices;
             for (auto v : g) indices.push_back(255 - v);
             return encode_bmp_shape({8, true, palette}, indices);
         }},
        {"BMP 4-bit", 16,
         [](auto&, const G& g) {
             return encode_bmp_shape({4, false, grey_ramp(16)}, as_indices(g, 17));
         }},
        {"BMP 1-bit top-down", 2,
         [](auto&, const G& g) {
             // Two levels: greys 0 and 255 become indices 0 and 1.
             return encode_bmp_shape({1, true, grey_ramp(2)}, as_indices(g, 255));
         }},
        {"BMP 24-bit", 256, [](auto&, const G& g) { return encode_bmp_shape({24}, as_rgb(g)); }},
        {"BMP 32-bit top-down", 256,
         [](auto&, const G& g) {
             return encode_bmp_shape({32, true}, as_rgb(g));
         }},
        {"BMP 32-bit bit fields", 256,
         [](auto&, const G& g) {
             // Bit fields at 32 bits, bottom-up, exercising the mask path of encode_bmp_shape.
             return encode_bmp_shape({32, false, {}, 3}, as_rgb(g));
         }},
    };
    for (const TwinCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::vector<std::uint8_t> grey = picture(c.levels);
        // Every case is written under the name image, with no extension, so the loader must tell
        // the format from the content.
        const std::string path = dir.write("image", c.encode(dir, grey));
        ImageRecord record;
        const LoadResult result = load_image_file(record, path);
        ASSERT_TRUE(result.ok()) << result.message;
        expect_same_record(record, bitmap_twin(grey));
    }
}

// A few saturated colours, then greys; the expected grey values are worked out by hand.
TEST(LoadImageFile, ColourBecomesBt601Luma)
{
    const std::vector<std::uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x102030};
    // For example, pure red gives (299 * 255 + 500) / 1000 = 76, and 0x102030 gives 29540 / 1000 =
    // 29.
    const std::uint8_t expected[] = {76, 150, 29, 255, 128, 29};  // (299 R + 587 G + 114 B + 500) / 1000
    std::vector<std::uint32_t> rgb(kW * kH);
    // The six colours repeat in turn over the 91 pixels.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = colours[i % colours.size()];
    Samples samples;
    std::vector<std::uint8_t> body;
    for (std::uint32_t v : rgb) {
        // Each pixel becomes red, green and blue samples and bytes, in that order, as PNG, TIFF
        // and PPM store them.
        for (int shift : {16, 8, 0}) {
            samples.push_back(v >> shift & 255);
            body.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    std::vector<std::uint8_t> grey(rgb.size());
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = expected[i % colours.size()];
    // The twin is built from the hand-worked greys, so the test does not rely on any conversion
    // code.
    const ImageRecord twin = bitmap_twin(grey);

    ScratchDir dir;
    const std::pair<const char*, Bytes> files[] = {
        {"png", testing::encode_png(kW, kH, {.color_type = PNG_COLOR_TYPE_RGB}, samples)},
        {"tiff", testing::encode_tiff(dir, kW, kH, {.samples_per_pixel = 3, .photometric = PHOTOMETRIC_RGB},
                                      samples)},
        {"ppm", netpbm("P6 13 7 255\n", body)},
        {"bmp24", encode_bmp_shape({24}, rgb)},
        {"bmp32", encode_bmp_shape({32, true}, rgb)},
    };
    // Each file gets its own name in the shared directory, so the TIFF fixture written there
    // earlier does not clash with them.
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        ImageRecord record;
        const LoadResult result = load_image_file(record, dir.write(name, bytes));
        ASSERT_TRUE(result.ok()) << result.message;
        expect_same_record(record, twin);
    }
}

TEST(LoadImageFile, SixteenBitMasksScaleEachChannel)
{
    // 5-6-5 keeps only the top bits; full and empty channels stay exact.
    std::vector<std::uint32_t> rgb(kW * kH, 0xFFFFFF);
    rgb[0] = 0x000000;
    rgb[1] = 0xFF0000;
    ScratchDir dir;
    ImageRecord record;
    ASSERT_TRUE(load_image_file(record, dir.write("565.bmp", encode_bmp_shape({16, true, {}, 3}, rgb))).ok());
    // record.width is used rather than kW, because loaded widths are multiples of 4, as
    // SurvivesCorruptedBytes asserts. The record is bottom-up, so the top picture row is its last
    // row.
    const std::size_t top_row = static_cast<std::size_t>(record.width) * (kH - 1);
    EXPECT_EQ(record.pixels[top_row], 0);
    // Full red survives 5-bit storage exactly, so it gives the same luma 76 as 8-bit red does.
    EXPECT_EQ(record.pixels[top_row + 1], 76);
    EXPECT_EQ(record.pixels[top_row + 2], 255);
}

// The program's own bitmaps keep their palette indices and every quirk of
// that loader, odd shapes and warnings included.
TEST(LoadImageFile, EightBitBottomUpBitmapsGoThroughTheBitmapLoader)
{
    testing::BmpShape colour_palette{.width = 9, .height = 3};
    Bytes coloured = make_bmp(colour_palette);
    coloured[54 + 4 * 3 + 2] = 200;  // a red entry: indices stay indices
    // Odd cases for the bitmap loader: a coloured palette, a pixel offset inside the palette, too
    // little pixel data, a wrong stated file size, a huge width, and a truncated header. Whatever
    // status, message and record the bitmap loader gives must come back unchanged.
    const Bytes files[] = {
        coloured,
        make_bmp({.width = 301, .height = 4, .pixel_offset = 70}),
        make_bmp({.width = 8, .height = 4, .data = Bytes(5, 1)}),
        make_bmp({.width = 8, .height = 4, .file_size = 2000}),
        make_bmp({.width = 40000, .height = 4, .data = Bytes(5, 1)}),
        Bytes{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8},
    };
    ScratchDir dir;
    for (const Bytes& file : files) {
        const std::string path = dir.write("own.bmp", file);
        ImageRecord direct, dispatched;
        const LoadResult expected = load_bitmap_file(direct, path);
        const LoadResult result = load_image_file(dispatched, path);
        EXPECT_EQ(result.status, expected.status);
        EXPECT_EQ(result.message, expected.message);
        EXPECT_EQ(dispatched, direct);
    }
}

struct Refusal {
    const char* name;
    Bytes file;
    LoadStatus status;
    std::string reason;  // found in the message after the path
};

std::vector<Refusal> refusals(const ScratchDir& dir)
{
    const std::vector<std::uint8_t> grey = picture();
    const Bytes png = testing::encode_png(kW, kH, {}, repeat_channels(grey, 1));
    Bytes bad_crc = png;
    // Flips bits in one byte past the signature, so the stored CRC of the chunk holding it no
    // longer matches.
    bad_crc[40] ^= 0x55;
    const Bytes tiff = testing::encode_tiff(dir, kW, kH, {}, repeat_channels(grey, 1));
    Bytes lying_tiff = tiff;
    // The stated size no longer agrees with the strips written for 13 x 7 pixels.
    testing::patch_tiff_tag(lying_tiff, TIFFTAG_IMAGEWIDTH, 3000);
    testing::patch_tiff_tag(lying_tiff, TIFFTAG_IMAGELENGTH, 3000);
    Bytes huge_tiff = tiff;
    // Only the width grows, so the refusal must name the size as 40000 x 7.
    testing::patch_tiff_tag(huge_tiff, TIFFTAG_IMAGEWIDTH, 40000);
    const Bytes bmp24 = encode_bmp_shape({24}, as_rgb(grey));
    Bytes rle = encode_bmp_shape({8, false, grey_ramp(256)}, as_indices(grey, 1));
    testing::put_u16(rle, 22, 0xFFFF);  // top-down, then RLE: both unusual
    // The negative height is written last; compression 1 is also set, and the expected refusal
    // names run-length compression.
    testing::put_u32(rle, 22, static_cast<std::uint32_t>(-kH));
    testing::put_u32(rle, 30, 1);
    Bytes two_bit = encode_bmp_shape({8, true, grey_ramp(4)}, as_indices(grey, 85));
    // Sets the bit count of an otherwise valid file to 2, which must be refused by name.
    testing::put_u16(two_bit, 28, 2);
    Bytes os2 = bmp24;
    // An info header size of 12 marks the OS/2 bitmap layout.
    testing::put_u32(os2, 14, 12);
    // The header promises 91 samples but gives only three.
    const std::string text = "P2\n13 7\n255\n1 2 3\n";
    using S = LoadStatus;
    return {
        {"JPEG", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, S::unsupported, "JPEG images"},
        {"PNG cut in half", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)),
         S::damaged, "PNG: "},
        {"PNG signature only", Bytes(png.begin(), png.begin() + 8), S::damaged, "PNG: "},
        {"PNG bad CRC", bad_crc, S::damaged, "PNG: "},
        {"PNG 40000 wide", testing::encode_png(40000, 1, {}, Samples(40000, 9)), S::unsupported,
         "40000 x 1 pixels is larger"},
        {"TIFF cut short", Bytes(tiff.begin(), tiff.begin() + 60), S::damaged, "TIFF: "},
        {"TIFF lying about its size", lying_tiff, S::damaged, "TIFF: "},
        {"TIFF 40000 wide", huge_tiff, S::unsupported, "40000 x 7 pixels is larger"},
        {"BMP 24-bit cut short", Bytes(bmp24.begin(), bmp24.end() - 1), S::damaged, "pixel data is shorter"},
        {"BMP RLE", rle, S::unsupported, "run-length compressed bitmaps"},
        {"BMP 2-bit", two_bit, S::unsupported, "2-bit bitmaps"},
        {"BMP OS/2 header", os2, S::unsupported, "OS/2 bitmaps"},
        {"PGM P5 cut short", netpbm("P5\n13 7\n255\n", Bytes(90)), S::damaged, "pixel data is shorter"},
        {"PGM P2 missing samples", Bytes(text.begin(), text.end()), S::damaged, "pixel data is shorter"},
        {"PGM no size", netpbm("P5\n#\n", {}), S::damaged, "header is incomplete"},
        {"PGM maxval 0", netpbm("P5 1 1 0\n", {0}), S::damaged, "maxval 0"},
        // Sizes past 2^32 are named as written, not as a clipped number.
        {"PGM 99999999999 wide", netpbm("P5 99999999999 5 255\n", {0}), S::unsupported,
         "99999999999 x 5 pixels is larger"},
        {"PGM 2^32 high", netpbm("P5 5 4294967296 255\n", {0}), S::unsupported,
         "5 x 4294967296 pixels is larger"},
        {"PBM", netpbm("P4\n8 1\n", {0}), S::unsupported, "Netpbm P4 files"},
    };
}

TEST(LoadImageFile, RefusesDamagedAndUnsupportedFilesNamingThemAndKeepingTheRecord)
{
    ScratchDir dir;
    ImageRecord record;
    // A good load first fills the record, so each refusal is checked against a record holding real
    // data.
    record.image_path = dir.write("good.png", testing::encode_png(kW, kH, {}, repeat_channels(picture(), 1)));
    ASSERT_TRUE(load_image_file(record, record.image_path).ok());
    int n = 0;
    for (const Refusal& c : refusals(dir)) {
        SCOPED_TRACE(c.name);
        // tested_name is set before the snapshot, so any later difference can only come from
        // load_image_file. A separate file per case keeps each message's path distinct.
        record.tested_name = dir.write("bad" + std::to_string(n++), c.file);
        const ImageRecord before = record;
        const LoadResult result = load_image_file(record, record.tested_name);
        EXPECT_EQ(result.status, c.status);
        // rfind at position 0 checks that the message starts with the path followed by a space.
        EXPECT_EQ(result.message.rfind(record.tested_name + " ", 0), 0u) << result.message;
        EXPECT_NE(result.message.find(c.reason), std::string::npos) << result.message;
        EXPECT_EQ(record, before);
    }
}

// The program's own loader never checked the signature, so a file of no known
// kind gets its answer rather than a refusal of the format.
TEST(LoadImageFile, FilesOfNoKnownKindGoToTheBitmapLoader)
{
    ScratchDir dir;
    // An empty file, a short text and ten 'B' bytes match no known signature, so each must get the
    // bitmap loader's cant_read_1 with the same message and record.
    for (const Bytes& bytes : {Bytes{}, Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes(10, 'B')}) {
        ImageRecord via_formats, via_bitmap;
        const std::string path = dir.write("unknown", bytes);
        const LoadResult a = load_image_file(via_formats, path);
        const LoadResult b = load_bitmap_file(via_bitmap, path);
        EXPECT_EQ(a.status, LoadStatus::cant_read_1);
        EXPECT_EQ(a.message, b.message);
        EXPECT_EQ(via_formats, via_bitmap);
    }
}

// Damage anywhere in a file must end in a refusal or a picture of the stated
// size, never in a crash or a half-replaced record (run it under the sanitizers).
TEST(LoadImageFile, SurvivesCorruptedBytes)
{
    ScratchDir dir;
    const std::vector<std::uint8_t> grey = picture();
    const std::pair<const char*, Bytes> originals[] = {
        {"png", testing::encode_png(kW, kH, {}, repeat_channels(grey, 1))},
        {"tiff",
         testing::encode_tiff(dir, kW, kH, {.compression = COMPRESSION_LZW}, repeat_channels(grey, 1))},
        {"pgm", netpbm("P5\n13 7\n255\n", grey)},
        {"bmp4", encode_bmp_shape({4, false, grey_ramp(16)}, as_indices(picture(16), 17))},
        {"bmp32", encode_bmp_shape({32, false, {}, 3}, as_rgb(grey))},
    };
    // A fixed seed, so any failing mutant recurs on every run.
    std::mt19937 random(2026);
    for (const auto& [name, original] : originals) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 150; ++round) {
            Bytes file = original;
            // Each round changes 1 to 4 random bytes, cycling with the round number.
            const int flips = 1 + round % 4;
            for (int f = 0; f < flips; ++f)
                file[random() % file.size()] = static_cast<std::uint8_t>(random());
            // Every fifth round also truncates the file to a random length below the original,
            // possibly to nothing.
            if (round % 5 == 0) file.resize(random() % file.size());
            ImageRecord record;
            record.image_path = dir.write("mutant", file);
            const ImageRecord before = record;
            const LoadResult result = load_image_file(record, record.image_path);
            if (result.ok()) {
                // A success must be self-consistent: the pixel count equals width x height, and
                // the width is a multiple of 4.
                ASSERT_EQ(record.pixels.size(), static_cast<std::size_t>(record.width) * record.height);
                ASSERT_EQ(record.width % 4, 0);
            } else {
                // A failure must change nothing, including the image_path set just above.
                ASSERT_EQ(record, before) << result.message;
            }
        }
    }
}

TEST(LoadImageFile, UnopenableFileGivesTheFileError)
{
    ScratchDir dir;
    const std::string missing = (dir.path() / "none.png").string();
    ImageRecord record;
    const LoadResult result = load_image_file(record, missing);
    EXPECT_EQ(result.status, LoadStatus::file_error);
    // A missing file must give file_error and exactly this message, not a format refusal.
    EXPECT_EQ(result.message, missing + " was not found.");
}

TEST(LoadImageFile, SharedTiffsMatchTheirBitmaps)
{
    const std::filesystem::path data = RIDGEWISE_DATA_DIR;
    int compared = 0;
    for (const char* set : {"fvc2002_db1_b", "fvc2002_db3_b"}) {
        const auto folder = data / set / "tif";
        // Each TIFF in a set's tif folder is paired with the BMP of the same stem in its bmp
        // folder. Sets whose folder does not exist are passed over.
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            const auto twin = data / set / "bmp" / entry.path().filename().replace_extension(".bmp");
            ImageRecord from_tiff, from_bitmap;
            ASSERT_TRUE(load_image_file(from_tiff, entry.path().string()).ok());
            ASSERT_TRUE(load_bitmap_file(from_bitmap, twin.string()).ok());
            EXPECT_EQ(from_tiff.width, from_bitmap.width);
            EXPECT_EQ(from_tiff.file_width, from_bitmap.file_width);
            EXPECT_EQ(from_tiff.height, from_bitmap.height);
            ASSERT_EQ(from_tiff.pixels, from_bitmap.pixels);
            ++compared;
        }
    }
    // Reports a skip rather than a pass when no pair was found in any set.
    if (compared == 0) GTEST_SKIP() << "shared images absent";
}

}  // namespace
}  // namespace ridgewise
