/*
 * Fills a 256-entry palette in which one channel group carries the entry's index and the other
 * carries a slowly rising fixed level, so low indexes take the tint.
 */
#include "image/tint.h"

#include <cassert>

namespace ridgewise {

void apply_tint(std::span<std::uint8_t> colour_table, Tint tint)
{
    assert(colour_table.size() >= kColourTableBytes);
    int level = 235;
    int run = 0;
    for (std::size_t i = 0; i < kColourTableEntries; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        const auto fixed = static_cast<std::uint8_t>(level);
        std::uint8_t* entry = colour_table.data() + i * 4;
        // Enroll puts the index in green and the level in blue and red; Verify does the reverse.
        // Under Enroll, entry 0 is blue 235, green 0, red 235.
        const bool enroll = tint == Tint::enroll;
        entry[0] = enroll ? fixed : index;  // blue
        entry[1] = enroll ? index : fixed;  // green
        entry[2] = enroll ? fixed : index;  // red
        entry[3] = 0;
        // Entry i gets level 235 + i / 14, so entry 30 gets 237 and entry 255 gets 253.
        if (level != 255) {
            if (run < 13) {
                ++run;
            } else {
                ++level;
                run = 0;
            }
        }
    }
}

}  // namespace ridgewise
