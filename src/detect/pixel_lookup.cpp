/*
 * Builds the column and row tables whose sum PixelLookup::at uses as a map index, either for a
 * block map or for a map with one entry per pixel. fill_tables allocates both tables, fills them
 * from the given functions and installs them only when both allocations succeed.
 */
#include "detect/pixel_lookup.h"

#include "detect/allocation.h"
#include "detect/block_maps.h"
#include "detect/scan.h"

namespace ridgewise {

namespace {

int fill_tables(PixelTables& out, int width, int height, auto&& column_of, auto&& row_of)
{
    PixelTables tables;
    if (!try_assign(tables.columns, static_cast<std::size_t>(width)) ||
        !try_assign(tables.rows, static_cast<std::size_t>(height)))
        return kPixelTablesNoMemory;
    for (int x = 0; x < width; ++x) tables.columns[static_cast<std::size_t>(x)] = column_of(x);
    for (int y = 0; y < height; ++y) tables.rows[static_cast<std::size_t>(y)] = row_of(y);
    out = std::move(tables);
    return 0;
}

// The block count along a side, and the block of a pixel on it.
int block_count(int side, int block_size)
{
    // Ceiling division: width 100 with 8-pixel blocks gives 13 blocks.
    return (side + block_size - 1) / block_size;
}

}  // namespace

int block_pixel_tables(PixelTables& out, int width, int height, int mw, int mh, int block_size)
{
    if (width < block_size || height < block_size) return kImageTooSmall;
    if (block_count(width, block_size) != mw || block_count(height, block_size) != mh)
        return kPixelMapBlockCountMismatch;
    return fill_tables(
        out, width, height, [&](int x) { return x >= width - block_size ? mw - 1 : x / block_size; },
        [&](int y) { return (y >= height - block_size ? mh - 1 : y / block_size) * mw; });
}

int identity_pixel_tables(PixelTables& out, int width, int height)
{
    return fill_tables(
        out, width, height, [](int x) { return x; }, [&](int y) { return y * width; });
}

}  // namespace ridgewise
