// Palettes that show a binarized print after Enroll (magenta) or Verify (green).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ridgewise {

enum class Tint { enroll, verify };

// 256 colour-table entries of 4 bytes each: blue, green, red, reserved.
constexpr std::size_t kColourTableEntries = 256;
constexpr std::size_t kColourTableBytes = kColourTableEntries * 4;

// Rewrites all 256 entries. The level shared by the two fixed channels starts
// at 235 and rises by one every 14 entries, so ridges (index 0) stay strongly
// coloured and the background (index 255) almost white.
// `colour_table` must hold kColourTableBytes bytes.
void apply_tint(std::span<std::uint8_t> colour_table, Tint tint);

}  // namespace ridgewise
