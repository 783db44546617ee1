// The input of the matcher target: a flags byte, then two templates (tested,
// enrolled), each a count byte and that many 22-byte entries: x and y (16 bits,
// little-endian), direction, type, 8 neighbour indices and 8 ridge counts. With
// flag kWrapFields every field is folded into its valid range, so that most
// inputs reach the matcher's later stages; without it, fields are taken as
// they come and most templates are invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "match/neighbour_template.h"

namespace ridgewise::fuzz {

constexpr std::uint8_t kWrapFields = 1;
constexpr std::size_t kEntryBytes = 22;

class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Zero once the input is used up.
    std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    int u16()
    {
        const int low = byte();
        return low | byte() << 8;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

inline void read_template(ByteReader& in, bool wrap, NeighbourTemplate& out)
{
    out = {};
    const int count = in.byte();
    out.count = wrap ? count % (kTemplateCapacity + 1) : count;
    const int stored = std::min(count, kTemplateCapacity);
    for (int i = 0; i < stored; ++i) {
        TemplateEntry& e = out.entries[static_cast<std::size_t>(i)];
        e.x = in.u16();
        e.y = in.u16();
        e.direction = in.byte();
        e.type = in.byte();
        for (int& n : e.neighbours) n = in.byte();
        for (int& r : e.ridge_counts) r = in.byte();
        if (wrap) {
            e.x %= kMaxTemplateCoordinate + 1;
            e.y %= kMaxTemplateCoordinate + 1;
            e.direction %= 32;
            e.type %= 2;
            for (int& n : e.neighbours) n = out.count > 0 ? n % out.count : 0;
        }
    }
}

inline void write_template(std::vector<std::uint8_t>& out, const NeighbourTemplate& t)
{
    const auto put16 = [&](int v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    out.push_back(static_cast<std::uint8_t>(t.count));
    for (int i = 0; i < t.count; ++i) {
        const TemplateEntry& e = t.entries[static_cast<std::size_t>(i)];
        put16(e.x);
        put16(e.y);
        out.push_back(static_cast<std::uint8_t>(e.direction));
        out.push_back(static_cast<std::uint8_t>(e.type));
        for (const int n : e.neighbours) out.push_back(static_cast<std::uint8_t>(n));
        for (const int r : e.ridge_counts) out.push_back(static_cast<std::uint8_t>(std::min(r, 255)));
    }
}

inline std::vector<std::uint8_t> match_input(std::uint8_t flags, const NeighbourTemplate& tested,
                                             const NeighbourTemplate& enrolled)
{
    std::vector<std::uint8_t> out{flags};
    write_template(out, tested);
    write_template(out, enrolled);
    return out;
}

}  // namespace ridgewise::fuzz
