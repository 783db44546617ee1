#include "detect/pixel_lookup.h"

#include <gtest/gtest.h>

#include <vector>

#include "detect/block_maps.h"
#include "detect/scan.h"

namespace ridgewise {
namespace {

// The lookup reads, for every pixel, what the block map painted into a map
// per pixel holds, on sizes that are and are not multiples of the block.
TEST(BlockPixelTables, ReadWhatTheExpandedMapHolds)
{
    for (const auto& [width, height] : {std::pair{17, 17}, {24, 40}, {37, 29}, {64, 23}, {100, 71}}) {
        const int mw = (width + 7) / 8, mh = (height + 7) / 8;
        std::vector<int> map(static_cast<std::size_t>(mw) * mh);
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<int>(i * 7 % 23) - 1;
        std::vector<int> expanded;
        ASSERT_EQ(block_map_to_pixels(expanded, width, height, map, mw, mh, 8), 0);
        PixelTables tables;
        ASSERT_EQ(block_pixel_tables(tables, width, height, mw, mh, 8), 0);
        const PixelLookup lookup{map, &tables};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(lookup.at(x, y), expanded[static_cast<std::size_t>(y) * width + x])
                    << width << "x" << height << " at " << x << "," << y;
    }
}

TEST(BlockPixelTables, RefuseAMapOfAnotherGrid)
{
    PixelTables tables;
    EXPECT_EQ(block_pixel_tables(tables, 40, 40, 6, 5, 8), kPixelMapBlockCountMismatch);
    EXPECT_EQ(block_pixel_tables(tables, 7, 40, 1, 5, 8), kImageTooSmall);
    ASSERT_EQ(identity_pixel_tables(tables, 3, 2), 0);
    const std::vector<int> per_pixel{0, 1, 2, 3, 4, 5};
    EXPECT_EQ((PixelLookup{per_pixel, &tables}.at(2, 1)), 5);
}

}  // namespace
}  // namespace ridgewise
