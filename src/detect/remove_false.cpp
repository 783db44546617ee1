/*
 * Thins a minutia list in a fixed sequence of steps, stopping at the first step that returns a
 * nonzero status. Block tests find a minutia's block by dividing its pixel position by the block
 * size, and then read either the three blocks beside the minutia's quarter of its block or the
 * block a fixed distance ahead of it. The pairwise island step marks entries in a per-minutia flag
 * vector while walking nearby pairs and removes the flagged entries only after the walk ends.
 * Single-minutia steps pass remove_where a test that returns 1 to remove, 0 to keep, or a negative
 * error.
 */
#include "detect/remove_false.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "detect/contour.h"
#include "detect/curvature.h"
#include "detect/geometry.h"
#include "detect/high_curvature.h"
#include "detect/minutia_pairs.h"
#include "detect/parameters.h"
#include "detect/remove_shapes.h"

namespace ridgewise {

namespace {

int direction_at(std::span<const int> direction_map, int mw, int bx, int by)
{
    // The index is formed without bounds checks; callers keep bx and by inside the map by testing
    // or clamping first.
    return direction_map[static_cast<std::size_t>(by) * static_cast<std::size_t>(mw) +
                         static_cast<std::size_t>(bx)];
}

struct BlockOffset {
    int dx = 0;
    int dy = 0;
};

// The three neighbour blocks on a minutia's side of its block, by quarter
// (upper left, upper right, lower left, lower right), in the order examined.
constexpr std::array<std::array<BlockOffset, 3>, 4> kQuarterNeighbours{{
    {{{-1, 0}, {-1, -1}, {0, -1}}},  // left, upper left, above
    {{{0, -1}, {1, -1}, {1, 0}}},    // above, upper right, right
    {{{0, 1}, {-1, 1}, {-1, 0}}},    // below, lower left, left
    {{{1, 0}, {1, 1}, {0, 1}}},      // right, lower right, below
}};

bool near_invalid_block(const Minutia& m, std::span<const int> direction_map, int mw, int mh)
{
    const int bx = m.x / params::kBlockSize;
    const int by = m.y / params::kBlockSize;
    const int right_half = m.x % params::kBlockSize >= params::kNearInvalidHalfBlock ? 1 : 0;
    const int lower_half = m.y % params::kBlockSize >= params::kNearInvalidHalfBlock ? 1 : 0;
    for (const BlockOffset& offset :
         kQuarterNeighbours[static_cast<std::size_t>(2 * lower_half + right_half)]) {
        const int nx = bx + offset.dx;
        const int ny = by + offset.dy;
        // A neighbour off the map counts as invalid, so a minutia near the map's edge on its
        // outward side is removed.
        if (nx < 0 || nx >= mw || ny < 0 || ny >= mh) return true;
        // An invalid neighbour is tolerated when enough of its own neighbours have a direction.
        if (direction_at(direction_map, mw, nx, ny) == -1 &&
            count_valid_neighbours(direction_map, nx, ny, mw, mh) < params::kNearInvalidValidNeighbours) {
            return true;
        }
    }
    return false;
}

bool points_to_invalid_block(const Minutia& m, std::span<const int> direction_map, int mw, int mh)
{
    const double theta = m.direction * params::kMinutiaDirectionStep;
    // The look-ahead point is m.x - sin * distance and m.y + cos * distance, the same direction
    // convention is_pore uses.
    const double dx = truncate_precision(std::sin(theta) * params::kInvalidBlockLookAhead);
    const double dy = truncate_precision(std::cos(theta) * params::kInvalidBlockLookAhead);
    const int test_x = m.x - round_to_int(dx);
    const int test_y = m.y + round_to_int(dy);
    // Clamping keeps the block inside the map, so a point past an edge tests the edge block
    // instead.
    const int bx = std::clamp(test_x / params::kBlockSize, 0, mw - 1);
    const int by = std::clamp(test_y / params::kBlockSize, 0, mh - 1);
    return direction_at(direction_map, mw, bx, by) == -1;
}

// Removes every minutia for which test returns 1; a negative result ends the walk.
template <typename Test>
int remove_each(MinutiaList& list, Test&& test)
{
    return remove_where(list, test);
}

}  // namespace

int prune_islands_and_lakes(MinutiaList& list, std::span<std::uint8_t> image, int width, int height)
{
    std::vector<char> flags;
    try {
        // One flag per list entry, indexed by the i and j the pair walk passes in.
        flags.assign(static_cast<std::size_t>(list.count()), 0);
    } catch (const std::bad_alloc&) {
        return kIslandsNoMemory;
    }
    const auto test = [&](const Minutia& a, const Minutia& b, int i, int j, PairOutcome& outcome) {
        const int dd = direction_difference(a.direction, b.direction, params::kMinutiaDirectionCircle);
        // An unusable direction difference ends the whole walk with this error.
        if (dd == -1) return kIslandsNoDirection;
        // Pairs whose directions do not differ by more than the threshold are not facing each
        // other and are skipped.
        if (dd <= params::kOpposingDirectionDifference) return 0;
        Contour loop;
        const int rc = features_share_loop(loop, a, b, params::kSmallLoopContourLength, image, width, height);
        if (rc < 0) return rc;
        // Status 1 fills the loop's interior in the image and flags both minutiae; status 2 flags
        // only a and ends a's pairing with further partners.
        if (rc == 1) {
            if (const int frc = fill_loop_interior(loop.xs, loop.ys, image, width, height); frc != 0)
                return frc;
            flags[static_cast<std::size_t>(i)] = flags[static_cast<std::size_t>(j)] = 1;
        } else if (rc == 2) {
            flags[static_cast<std::size_t>(i)] = 1;
            outcome = PairOutcome::stop_partners;
        }
        return 0;
    };
    if (const int rc = walk_minutia_pairs(list, image, width, {params::kIslandDistance, true}, flags, test);
        rc != 0) {
        return rc;
    }
    // The flagged entries are removed only after the walk, so the indices i and j stay valid
    // throughout it.
    return remove_flagged_minutiae(list, flags);
}

int prune_small_loops(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height)
{
    return remove_each(list, [&](const Minutia& m) {
        if (m.type != 0) return 0;  // ridge endings are not examined
        const int loop = feature_on_small_loop(m, params::kSmallLoopContourLength, image, width, height);
        // Negative statuses pass through as errors; statuses 1 and 2 remove the minutia, and any
        // other status keeps it.
        return loop < 0 ? loop : (loop == 1 || loop == 2 ? 1 : 0);
    });
}

int prune_pointing_to_invalid(MinutiaList& list, std::span<const int> direction_map, int mw, int mh)
{
    return remove_each(
        list, [&](const Minutia& m) { return points_to_invalid_block(m, direction_map, mw, mh) ? 1 : 0; });
}

int prune_near_invalid(MinutiaList& list, std::span<const int> direction_map, int mw, int mh)
{
    return remove_each(
        list, [&](const Minutia& m) { return near_invalid_block(m, direction_map, mw, mh) ? 1 : 0; });
}

int prune_false_minutiae(MinutiaList& list, std::span<std::uint8_t> image, int width, int height,
                         std::span<const int> direction_map, std::span<const int> low_flow_map,
                         std::span<const int> high_curvature_map, int mw, int mh)
{
    // The list is sorted first, before any step runs.
    if (int rc = minutia_list_sort_by_position(list, width); rc != 0) return rc;
    // The island step also fills regions of the image, and every later image-based step reads the
    // modified image.
    if (int rc = prune_islands_and_lakes(list, image, width, height); rc != 0) return rc;
    if (int rc = prune_small_loops(list, image, width, height); rc != 0) return rc;
    if (int rc = prune_pointing_to_invalid(list, direction_map, mw, mh); rc != 0) return rc;
    if (int rc = prune_near_invalid(list, direction_map, mw, mh); rc != 0) return rc;
    if (int rc = prune_or_move_side_minutiae(list, image, width, height, direction_map, mw, mh); rc != 0) {
        return rc;
    }
    if (int rc = prune_hooks(list, image, width, height); rc != 0) return rc;
    if (int rc = prune_overlaps(list, image, width, height); rc != 0) return rc;
    if (int rc = prune_malformations(list, image, width, height, low_flow_map, mw, mh); rc != 0) return rc;
    // The last step's status, 0 or an error, is returned directly.
    return prune_pores(list, image, width, height, direction_map, low_flow_map, high_curvature_map, mw, mh);
}

}  // namespace ridgewise
