// The small rules that derive a minutia's attributes during scanning.
#include "detect/records.h"

namespace ridgewise {

int new_minutia(Minutia& out, int x, int y, int edge_x, int edge_y, int direction, double reliability,
                int type, int appearing, int pattern_index)
{
    out = Minutia{x, y, edge_x, edge_y, direction, reliability, type, appearing, pattern_index};
    return 0;
}

int type_from_pixel(int pixel)
{
    // Any nonzero pixel gives type 1.
    return pixel == 0 ? 0 : 1;
}

int appearing_from_edge(int x, int y, int edge_x, int edge_y)
{
    // Columns decide first; rows only when the edge pixel shares the feature's column. Edge (3,7),
    // feature (4,5) gives 1.
    if (edge_x < x) return 1;
    if (edge_x > x) return 0;
    if (edge_y < y) return 1;
    if (edge_y > y) return 0;
    return kEdgeOnFeature;
}

int scan_direction_for_block(int block_direction, int direction_count)
{
    const int q = direction_count / 4;
    // With 16 directions q is 4: blocks 0..4 and 13..15 give horizontal, 5..12 vertical.
    return block_direction <= q || block_direction > 3 * q ? kScanHorizontal : kScanVertical;
}

int direction_from_block(int scan_direction, int appearing, int block_direction, int direction_count)
{
    const int opposite = block_direction + direction_count;
    if (block_direction <= direction_count / 2) {
        // Forward when exactly one of horizontal scan and appearing holds: block 3, horizontal,
        // appearing 1 gives 3 + 16 = 19.
        const bool forward = (scan_direction == kScanHorizontal) != (appearing == 1);
        return forward ? block_direction : opposite;
    }
    return appearing == 1 ? block_direction : opposite;
}

}  // namespace ridgewise
