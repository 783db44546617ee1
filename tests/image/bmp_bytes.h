// Builds bitmap files byte by byte, with any header value the test chooses,
// and writes them to a scratch directory that disappears with the test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace ridgewise::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put_u16(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_u32(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    put_u16(bytes, at, v & 0xFFFF);
    put_u16(bytes, at + 2, v >> 16);
}

// An 8-bit grey bitmap by default. Header fields left unset follow from the
// others; the pixel data is `data` when given, else `padded_width` x `height`
// bytes of a recognisable pattern.
struct BmpShape {
    std::int32_t width = 4;
    std::int32_t height = 2;
    std::uint32_t pixel_offset = 1078;
    std::optional<std::uint32_t> file_size{};  // default: offset + data length
    char signature[2] = {'B', 'M'};
    std::uint16_t bit_count = 8;
    std::optional<Bytes> data{};
};

inline std::uint8_t pattern_pixel(std::size_t i)
{
    return static_cast<std::uint8_t>(i * 7 + 3);
}

inline std::int32_t padded(std::int32_t width)
{
    return (width + 3) / 4 * 4;
}

inline Bytes bmp_pixel_data(const BmpShape& shape)
{
    if (shape.data) return *shape.data;
    Bytes data(static_cast<std::size_t>(padded(shape.width)) * static_cast<std::size_t>(shape.height));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = pattern_pixel(i);
    return data;
}

inline Bytes make_bmp(const BmpShape& shape)
{
    const Bytes data = bmp_pixel_data(shape);
    Bytes bytes(std::max<std::size_t>(shape.pixel_offset, 54), 0);
    bytes[0] = static_cast<std::uint8_t>(shape.signature[0]);
    bytes[1] = static_cast<std::uint8_t>(shape.signature[1]);
    put_u32(bytes, 2, shape.file_size.value_or(shape.pixel_offset + static_cast<std::uint32_t>(data.size())));
    put_u32(bytes, 10, shape.pixel_offset);
    put_u32(bytes, 14, 40);
    put_u32(bytes, 18, static_cast<std::uint32_t>(shape.width));
    put_u32(bytes, 22, static_cast<std::uint32_t>(shape.height));
    put_u16(bytes, 26, 1);
    put_u16(bytes, 28, shape.bit_count);
    // Grey colour table, as far as the info block reaches.
    for (std::size_t i = 0; i < 256 && 54 + 4 * i + 4 <= shape.pixel_offset; ++i) {
        for (std::size_t c = 0; c < 3; ++c) bytes[54 + 4 * i + c] = static_cast<std::uint8_t>(i);
    }
    bytes.resize(shape.pixel_offset);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// A directory of its own per test, removed at the end.
class ScratchDir {
  public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ridgewise-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path path() const { return path_; }

    std::string write(const std::string& name, const Bytes& bytes) const
    {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

}  // namespace ridgewise::testing
