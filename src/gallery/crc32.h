// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320).
#pragma once

#include <cstdint>
#include <span>

namespace ridgewise {

// The CRC of `bytes`, continuing from `crc` (the CRC of the bytes before them).
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace ridgewise
