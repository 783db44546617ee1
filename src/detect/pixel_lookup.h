// A per-pixel view of a block map without expanding it: pixel (x, y) reads the
// entry of the block that covers it. The last block column and row end flush
// with the image's edges and cover the pixels they share with their
// neighbours, as when the blocks are painted into a pixel map in order.
#pragma once

#include <span>
#include <vector>

namespace ridgewise {

constexpr int kPixelTablesNoMemory = -592;

// columns[x] and rows[y] (the latter already times the map's width) index a map.
struct PixelTables {
    std::vector<int> columns;
    std::vector<int> rows;
};

struct PixelLookup {
    std::span<const int> map;
    const PixelTables* tables = nullptr;

    int at(int x, int y) const
    {
        return map[static_cast<std::size_t>(tables->rows[static_cast<std::size_t>(y)] +
                                            tables->columns[static_cast<std::size_t>(x)])];
    }
};

// Tables for an mw x mh block map of a width x height image: 0, -80 below one
// block, -591 when the map is not the image's block grid, or -592.
int block_pixel_tables(PixelTables& out, int width, int height, int mw, int mh, int block_size);

// Tables for a map that already holds one entry per pixel: 0 or -592.
int identity_pixel_tables(PixelTables& out, int width, int height);

}  // namespace ridgewise
