// Writing 8-bit grey Windows bitmaps: the shape the program reads back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace ridgewise {

// Writes `pixels` (width x height bytes, no gaps between rows) as an uncompressed
// 8-bit bitmap with a 256-entry grey colour table, rows padded to 4 bytes.
// Rows are in FILE order: row 0 is the first row stored, the bottom of the picture.
// Throws std::invalid_argument for bad sizes and std::runtime_error (naming the
// path) when the file cannot be written.
void write_bitmap_file(const std::filesystem::path& path, int width, int height,
                       std::span<const std::uint8_t> pixels);

// Same, for rows in picture order: row 0 is the top row of the picture.
void write_bitmap_file_top_down(const std::filesystem::path& path, int width, int height,
                                std::span<const std::uint8_t> pixels);

// The complete file contents write_bitmap_file would store.
std::vector<std::uint8_t> encode_bitmap(int width, int height, std::span<const std::uint8_t> pixels);

}  // namespace ridgewise
