/*
 * Checks the bitmap writer in three ways. It checks the exact byte layout encode_bitmap produces
 * for an 8-bit grey image. It checks that the top-down file writer gives the same file as the
 * plain writer given rows already in file order. It checks that bad sizes and unwritable paths
 * raise exceptions. Small little-endian readers and a whole-file reader let each test inspect the
 * output byte by byte.
 */
#include "image/bitmap_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace ridgewise {
namespace {

// Reads a little-endian 32-bit value. The top byte is cast before shifting so that a byte of 128
// or more is not shifted into the sign bit of int.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::vector<std::uint8_t> read_all(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file as raw bytes. A file that did not open yields an empty vector, which
    // then fails the comparisons rather than crashing.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(BitmapWriter, HeadersColourTableAndPaddedRows)
{
    // 5 x 3: stride 8, so each row carries 3 padding bytes.
    std::vector<std::uint8_t> pixels(15);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(10 * i);
    const auto bytes = encode_bitmap(5, 3, pixels);

    // 1078 is the 14-byte file header, plus the 40-byte info header, plus 256 palette entries of 4
    // bytes. 24 is 3 rows at a stride of 8, which is 5 rounded up to a multiple of 4.
    ASSERT_EQ(bytes.size(), 1078u + 24u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // Offset 2 holds the total file size, which must match the length of the encoded vector.
    EXPECT_EQ(u32_at(bytes, 2), bytes.size());
    EXPECT_EQ(u32_at(bytes, 6), 0u);
    EXPECT_EQ(u32_at(bytes, 10), 1078u);
    EXPECT_EQ(u32_at(bytes, 14), 40u);
    EXPECT_EQ(u32_at(bytes, 18), 5u);
    EXPECT_EQ(u32_at(bytes, 22), 3u);
    EXPECT_EQ(u16_at(bytes, 26), 1);
    EXPECT_EQ(u16_at(bytes, 28), 8);
    EXPECT_EQ(u32_at(bytes, 30), 0u);
    // Offset 34 is the size of the pixel data with padding included, 3 x 8 = 24.
    EXPECT_EQ(u32_at(bytes, 34), 24u);
    EXPECT_EQ(u32_at(bytes, 46), 256u);
    // Entry i holds grey i in blue, green and red with a zero fourth byte, so the little-endian
    // word reads i * 0x010101; entry 128 reads 0x00808080.
    for (std::uint32_t i = 0; i < 256; ++i) EXPECT_EQ(u32_at(bytes, 54 + 4 * i), i * 0x010101u);
    for (std::size_t row = 0; row < 3; ++row) {
        // Rows are stored in the order given, without flipping, so the caller's buffer is already
        // in file order. Only the 3 trailing bytes of each row are zero.
        for (std::size_t x = 0; x < 5; ++x) EXPECT_EQ(bytes[1078 + row * 8 + x], pixels[row * 5 + x]);
        for (std::size_t x = 5; x < 8; ++x) EXPECT_EQ(bytes[1078 + row * 8 + x], 0);
    }
}

TEST(BitmapWriter, TopDownVariantStoresTheBottomRowFirst)
{
    const auto dir = std::filesystem::path(testing::TempDir());
    // The same picture in display order and in file order. The two 4-pixel rows trade places
    // because a bitmap stores its bottom row first.
    const std::vector<std::uint8_t> top_down = {1, 2, 3, 4, 5, 6, 7, 8};  // 4 x 2, top row first
    const std::vector<std::uint8_t> file_order = {5, 6, 7, 8, 1, 2, 3, 4};
    write_bitmap_file_top_down(dir / "td.bmp", 4, 2, top_down);
    write_bitmap_file(dir / "fo.bmp", 4, 2, file_order);
    const auto a = read_all(dir / "td.bmp");
    EXPECT_EQ(a, read_all(dir / "fo.bmp"));
    // Both file writers must also match the in-memory encoder byte for byte.
    EXPECT_EQ(a, encode_bitmap(4, 2, file_order));
}

TEST(BitmapWriter, BadInputsAreRefusedWithAReason)
{
    const std::vector<std::uint8_t> six(6);
    // Zero width, negative height, and a pixel count that is not width x height (6 against 4 x 2 =
    // 8) must each be refused.
    EXPECT_THROW(encode_bitmap(0, 6, {}), std::invalid_argument);
    EXPECT_THROW(encode_bitmap(3, -2, six), std::invalid_argument);
    EXPECT_THROW(encode_bitmap(4, 2, six), std::invalid_argument);

    const auto missing = std::filesystem::path(testing::TempDir()) / "no-such-dir" / "x.bmp";
    try {
        write_bitmap_file(missing, 3, 2, six);
        FAIL() << "writing into a missing directory succeeded";
    } catch (const std::runtime_error& e) {
        // The error message must name the path the write failed on.
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
    }
    // A failed write must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace ridgewise
