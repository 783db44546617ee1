/*
 * Checks that apply_tint fills a 256-entry colour table whose 4-byte entries are stored blue,
 * green, red, then a reserved byte. It covers the end entries of both tints and the stepped level
 * of the verify tint.
 */
#include "image/tint.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace ridgewise {
namespace {

struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb&) const = default;
};

Rgb entry(const std::vector<std::uint8_t>& table, int i)
{
    const auto* e = table.data() + static_cast<std::size_t>(i) * 4;
    return {e[2], e[1], e[0]};  // stored blue, green, red
}

TEST(ApplyTint, EndEntriesOfBothTints)
{
    struct Case {
        Tint tint;
        Rgb ridge;
        Rgb background;
    };
    const std::array cases{Case{Tint::enroll, {235, 0, 235}, {253, 255, 253}},
                           Case{Tint::verify, {0, 235, 0}, {255, 253, 255}}};
    for (const Case& c : cases) {
        // Prefilled with 0x77 so any byte left unwritten shows up.
        std::vector<std::uint8_t> table(kColourTableBytes, 0x77);
        apply_tint(table, c.tint);
        EXPECT_EQ(entry(table, 0), c.ridge);
        EXPECT_EQ(entry(table, 255), c.background);
    }
}

TEST(ApplyTint, LevelRisesEveryFourteenEntriesAndReservedIsZero)
{
    std::vector<std::uint8_t> table(kColourTableBytes, 0x77);
    apply_tint(table, Tint::verify);
    for (int i = 0; i < 256; ++i) {
        // Entry 255 has level 235 + 255 / 14 = 235 + 18 = 253, which is the background value in
        // the first test.
        const int level = 235 + i / 14;
        EXPECT_EQ(entry(table, i), (Rgb{i, level, i})) << i;
        EXPECT_EQ(table[static_cast<std::size_t>(i) * 4 + 3], 0) << i;
    }
    EXPECT_EQ(entry(table, 13).green, 235);
    EXPECT_EQ(entry(table, 14).green, 236);
}

}  // namespace
}  // namespace ridgewise
