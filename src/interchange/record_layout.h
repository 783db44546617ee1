// Field sizes and codes the record reader and writer share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ridgewise::record_layout {

constexpr std::array<std::uint8_t, 8> kMagicAndVersion{'F', 'M', 'R', 0, ' ', '2', '0', 0};
constexpr std::size_t kIsoHeaderBytes = 24;
constexpr std::size_t kAnsiHeaderBytes = 26;  // with the 2-byte record length
constexpr std::size_t kAnsiLongLengthExtra = 4;
constexpr std::size_t kViewHeaderBytes = 4;
constexpr std::size_t kMinutiaBytes = 6;
constexpr std::size_t kExtendedLengthBytes = 2;
constexpr std::size_t kAreaHeaderBytes = 4;
constexpr std::size_t kRidgeCountBytes = 3;
constexpr std::uint32_t kMaxShortAnsiLength = 0xFFFF;

// The two type bits above the 14-bit x.
constexpr int kTypeOther = 0;
constexpr int kTypeEnding = 1;
constexpr int kTypeBifurcation = 2;

constexpr bool is_impression_type(int type)
{
    return (type >= 0 && type <= 3) || type == 8;
}

}  // namespace ridgewise::record_layout
