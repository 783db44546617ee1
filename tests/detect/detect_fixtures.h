// Images the detector tests build for themselves, and a minimal reader for the
// shared sample bitmaps (8-bit, bottom-up, rows padded to 4 bytes; rows kept in
// file order, as the program hands them to the detector).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "detect/find_minutiae.h"
#include "detect/parameters.h"

namespace ridgewise::testing {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Sinusoidal ridges (dark) running along block direction d, i.e. the angle
// pi/2 + d pi/16 with y pointing down, with the given period in pixels.
inline GreyImage stripe_image(int width, int height, int direction, double period, double phase = 0.0)
{
    const double ridge_angle = std::numbers::pi / 2 + direction * std::numbers::pi / 16;
    const double nx = -std::sin(ridge_angle);
    const double ny = std::cos(ridge_angle);
    GreyImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double t = 2 * std::numbers::pi * (x * nx + y * ny) / period + phase;
            image.pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(std::lround(128 + 100 * std::cos(t)));
        }
    return image;
}

inline GreyImage uniform_image(int width, int height, std::uint8_t value)
{
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, value)};
}

// The detector's padded 6-bit working image.
inline std::vector<std::uint8_t> padded_six_bit(const GreyImage& image, int& pw, int& ph)
{
    std::vector<std::uint8_t> padded;
    pad_image(padded, pw, ph, image.pixels, image.width, image.height, 13, params::kPadValue);
    to_six_bit(padded, pw, ph);
    return padded;
}

inline std::filesystem::path data_dir()
{
    return RIDGEWISE_DATA_DIR;
}

// The shared sample images, or an empty list when the data is absent.
inline std::vector<std::filesystem::path> sample_bitmaps()
{
    std::vector<std::filesystem::path> paths;
    for (const char* set : {"fvc2002_db1_b", "fvc2002_db3_b"}) {
        const auto dir = data_dir() / set / "bmp";
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".bmp") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

inline std::uint32_t read_le32(const std::vector<char>& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

// Width rounded up to 4 like the program's image record; false when unreadable.
inline bool read_sample_bitmap(const std::filesystem::path& path, GreyImage& image)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 54) return false;
    const std::uint32_t offset = read_le32(bytes, 10);
    const int width = static_cast<int>(read_le32(bytes, 18));
    const int height = static_cast<int>(read_le32(bytes, 22));
    const int stride = (width + 3) / 4 * 4;
    if (offset + static_cast<std::size_t>(stride) * height > bytes.size()) return false;
    image.width = stride;
    image.height = height;
    image.pixels.assign(bytes.begin() + offset,
                        bytes.begin() + offset + static_cast<std::size_t>(stride) * height);
    return true;
}

}  // namespace ridgewise::testing
