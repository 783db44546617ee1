/*
 * Flags the blocks of a direction map where the ridge flow turns sharply, with one byte per block.
 * Each test reads the eight neighbours through one clockwise gather. That gather marks off-map
 * cells -1, the same as undefined blocks, so map edges need no special case. Blocks without a
 * direction are judged by how their neighbours' directions wind around them; blocks with a
 * direction are judged by their largest step to any neighbour.
 */
#include "detect/curvature.h"

#include <algorithm>
#include <array>

#include "detect/allocation.h"
#include "detect/geometry.h"
#include "detect/parameters.h"

namespace ridgewise {

namespace {

// Directions of the eight neighbours clockwise from the upper left; -1 outside the map.
std::array<int, 8> neighbour_directions(std::span<const int> direction, int x, int y, int mw, int mh)
{
    // The offsets run upper left, up, upper right, right, lower right, down, lower left, left.
    // With rows growing downward that order is clockwise, and block_vorticity relies on entries k
    // and k+1 being adjacent around the ring.
    constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
    constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
    std::array<int, 8> result;
    for (int k = 0; k < 8; ++k) {
        const int nx = x + kDx[k];
        const int ny = y + kDy[k];
        result[k] = nx >= 0 && nx < mw && ny >= 0 && ny < mh ? direction[ny * mw + nx] : -1;
    }
    return result;
}

}  // namespace

int count_valid_neighbours(std::span<const int> direction, int x, int y, int mw, int mh)
{
    const auto neighbours = neighbour_directions(direction, x, y, mw, mh);
    return static_cast<int>(
        std::count_if(neighbours.begin(), neighbours.end(), [](int d) { return d >= 0; }));
}

int block_vorticity(std::span<const int> direction, int x, int y, int mw, int mh, int direction_count)
{
    const auto neighbours = neighbour_directions(direction, x, y, mw, mh);
    int vorticity = 0;
    for (int k = 0; k < 8; ++k) {
        const int first = neighbours[k];
        const int second = neighbours[(k + 1) % 8];
        if (first < 0 || second < 0 || first == second) continue;
        int delta = second - first;
        // Example with direction_count 16: going from 2 to 5 gives delta 3 and counts +1. Going
        // from 5 to 2 wraps to 13, which is above 8, and counts -1. A delta of exactly half counts
        // +1.
        if (delta < 0) delta += direction_count;
        vorticity += delta > direction_count / 2 ? -1 : 1;
    }
    return vorticity;
}

int block_curvature(std::span<const int> direction, int x, int y, int mw, int mh, int direction_count)
{
    const int own = direction[y * mw + x];
    // Starting at -1 means a block whose neighbours are all undefined reports -1, because
    // direction_difference returns -1 for each of them.
    int curvature = -1;
    for (const int d : neighbour_directions(direction, x, y, mw, mh))
        curvature = std::max(curvature, direction_difference(own, d, direction_count));
    return curvature;
}

int high_curvature_map(HighCurvatureMap& out, std::span<const int> direction, int mw, int mh)
{
    HighCurvatureMap map;
    if (!try_assign(map, static_cast<std::size_t>(mw) * mh, 0)) return kCurvatureMapNoMemory;
    const int n = params::kDirectionCount;
    for (int y = 0; y < mh; ++y) {
        for (int x = 0; x < mw; ++x) {
            const int valid = count_valid_neighbours(direction, x, y, mw, mh);
            if (valid == 0) continue;
            const bool flagged =
                direction[y * mw + x] == -1
                    ? valid >= params::kVorticityMinimumNeighbours &&
                          block_vorticity(direction, x, y, mw, mh, n) >= params::kVorticityThreshold
                    : block_curvature(direction, x, y, mw, mh, n) >= params::kCurvatureThreshold;
            map[y * mw + x] = flagged ? 1 : 0;
        }
    }
    // out is written only here, so an allocation failure leaves it unchanged. Blocks skipped for
    // having no valid neighbour keep the 0 they were filled with.
    out = std::move(map);
    return 0;
}

}  // namespace ridgewise
