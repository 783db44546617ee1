/*
 * Traces the boundary of a region in the binarized image and assembles the steps into contours.
 * step_along_contour turns around the current feature pixel from its edge pixel to the next pair.
 * follow_contour and contour_reaches_point repeat that step up to a limit and watch for a loop
 * point. contour_around_feature and symmetric_contour trace a clockwise side, then a
 * counter-clockwise side whose loop point is the far end of the first side. Results are built
 * locally and moved into out only on success.
 */
#include "detect/contour.h"

#include <cassert>
#include <cstddef>
#include <new>
#include <utility>

namespace ridgewise {
namespace {

// Clockwise from straight above; even indexes are the 4-neighbours.
constexpr int kNeighbourDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kNeighbourDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

bool inside(int x, int y, int width, int height)
{
    return x >= 0 && x < width && y >= 0 && y < height;
}

std::uint8_t pixel(std::span<const std::uint8_t> image, int width, int x, int y)
{
    return image[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

// Turns a failed reserve into the given error code instead of an exception; 0 on success.
int reserve_or_fail(std::vector<int>& v, std::size_t n, int code)
{
    try {
        v.reserve(n);
    } catch (const std::bad_alloc&) {
        return code;
    }
    return 0;
}

// The clockwise half comes reversed so that the feature ends up between the sides.
void append_reversed(Contour& to, const Contour& from)
{
    for (int i = from.count() - 1; i >= 0; --i) {
        to.append(from.xs[i], from.ys[i], from.edge_xs[i], from.edge_ys[i]);
    }
}

void append_all(Contour& to, const Contour& from)
{
    for (int i = 0; i < from.count(); ++i)
        to.append(from.xs[i], from.ys[i], from.edge_xs[i], from.edge_ys[i]);
}

// Builds the result in a fresh buffer and moves it into out only when complete, so an allocation
// failure leaves out untouched. With sides of h entries the feature lands at index h: h = 3 gives
// seven entries with the feature at index 3.
int join_sides(Contour& out, int room, const Contour& clockwise, int x, int y, int edge_x, int edge_y,
               const Contour& counter_clockwise)
{
    Contour joined;
    if (const int rc = contour_alloc(joined, room); rc != 0) return rc;
    append_reversed(joined, clockwise);
    joined.append(x, y, edge_x, edge_y);
    append_all(joined, counter_clockwise);
    out = std::move(joined);
    return 0;
}

}  // namespace

int contour_alloc(Contour& out, int n)
{
    const std::size_t room = n > 0 ? static_cast<std::size_t>(n) : 0;
    Contour fresh;
    // Each vector reports its own code; the first failure returns at once and out keeps its old
    // contents.
    if (const int rc = reserve_or_fail(fresh.xs, room, kContourNoMemoryX); rc != 0) return rc;
    if (const int rc = reserve_or_fail(fresh.ys, room, kContourNoMemoryY); rc != 0) return rc;
    if (const int rc = reserve_or_fail(fresh.edge_xs, room, kContourNoMemoryEdgeX); rc != 0) return rc;
    if (const int rc = reserve_or_fail(fresh.edge_ys, room, kContourNoMemoryEdgeY); rc != 0) return rc;
    out = std::move(fresh);
    return 0;
}

int edge_neighbour_index(int x, int y, int edge_x, int edge_y)
{
    if (edge_x == x) {
        if (edge_y > y) return 4;
        if (edge_y < y) return 0;
    } else if (edge_y == y) {
        if (edge_x > x) return 2;
        return 6;
    }
    // Without the assert (NDEBUG), a diagonal or identical pixel is treated as index 0, straight
    // above.
    assert(!"edge pixel is not a 4-neighbour");
    return 0;
}

int next_neighbour_index(int index, int scan)
{
    return scan == kScanClockwise ? (index + 1) % 8 : (index + 7) % 8;
}

int step_along_contour(int& out_x, int& out_y, int& out_edge_x, int& out_edge_y, int x, int y, int edge_x,
                       int edge_y, int scan, std::span<const std::uint8_t> image, int width, int height)
{
    // The values of the starting pair are the targets: the scan looks for a neighbour with the
    // feature value right after one with the edge value.
    const std::uint8_t feature = pixel(image, width, x, y);
    const std::uint8_t edge = pixel(image, width, edge_x, edge_y);
    int i = edge_neighbour_index(x, y, edge_x, edge_y);
    int cur_x = edge_x, cur_y = edge_y;
    std::uint8_t cur_v = edge;
    // At most eight neighbours are tried, so a pixel with no such transition, such as an isolated
    // one, gives 0.
    for (int k = 0; k < 8; ++k) {
        const int prev_x = cur_x, prev_y = cur_y;
        const std::uint8_t prev_v = cur_v;
        i = next_neighbour_index(i, scan);
        cur_x = x + kNeighbourDx[i];
        cur_y = y + kNeighbourDy[i];
        // Any ring pixel outside the image ends the step, so traces stop at the border instead of
        // wrapping.
        if (!inside(cur_x, cur_y, width, height)) return 0;
        cur_v = pixel(image, width, cur_x, cur_y);
        if (cur_v != feature || prev_v != edge) continue;
        if (i % 2 == 1) {
            // A corner joins the region only through the neighbour after it;
            // otherwise the region merely touches it diagonally.
            const int j = next_neighbour_index(i, scan);
            const int next_x = x + kNeighbourDx[j], next_y = y + kNeighbourDy[j];
            if (!inside(next_x, next_y, width, height)) return 0;
            const std::uint8_t next_v = pixel(image, width, next_x, next_y);
            // Example: feature (5,5), edge (5,4), clockwise. If index 1, (6,4), has the feature
            // value but (6,5) does not, the scan moves on to (6,5), and the skip uses up one of
            // the eight tries.
            if (next_v != feature) {
                cur_x = next_x;
                cur_y = next_y;
                cur_v = next_v;
                i = j;
                ++k;
                continue;
            }
        }
        // Consecutive ring neighbours are 4-adjacent, so the new edge is a 4-neighbour of the new
        // feature, as edge_neighbour_index requires next time.
        out_x = cur_x;
        out_y = cur_y;
        out_edge_x = prev_x;
        out_edge_y = prev_y;
        return 1;
    }
    return 0;
}

int follow_contour(Contour& out, int length_limit, int loop_x, int loop_y, int x, int y, int edge_x,
                   int edge_y, int scan, std::span<const std::uint8_t> image, int width, int height)
{
    if (pixel(image, width, x, y) == pixel(image, width, edge_x, edge_y)) return kContourIgnored;
    Contour traced;
    if (const int rc = contour_alloc(traced, length_limit); rc != 0) return rc;
    for (int step = 0; step < length_limit; ++step) {
        int nx, ny, nex, ney;
        // A failed step ends the trace early, and the shorter contour still counts as done;
        // callers check the count.
        if (!step_along_contour(nx, ny, nex, ney, x, y, edge_x, edge_y, scan, image, width, height)) break;
        // Only the feature pixel is compared. The loop point is not stored, so out holds the
        // positions before it.
        if (nx == loop_x && ny == loop_y) {
            out = std::move(traced);
            return kContourLoop;
        }
        traced.append(nx, ny, nex, ney);
        x = nx;
        y = ny;
        edge_x = nex;
        edge_y = ney;
    }
    out = std::move(traced);
    return kContourDone;
}

int contour_reaches_point(int target_x, int target_y, int step_limit, int x, int y, int edge_x, int edge_y,
                          int scan, std::span<const std::uint8_t> image, int width, int height)
{
    for (int step = 0; step < step_limit; ++step) {
        int nx, ny, nex, ney;
        if (!step_along_contour(nx, ny, nex, ney, x, y, edge_x, edge_y, scan, image, width, height)) return 0;
        if (nx == target_x && ny == target_y) return 1;
        x = nx;
        y = ny;
        edge_x = nex;
        edge_y = ney;
    }
    return 0;
}

int contour_around_feature(Contour& out, int half_length, int x, int y, int edge_x, int edge_y,
                           std::span<const std::uint8_t> image, int width, int height)
{
    // The clockwise side uses the feature itself as loop point, so a closed boundary shorter than
    // half_length is caught here.
    Contour first;
    int rc =
        follow_contour(first, half_length, x, y, x, y, edge_x, edge_y, kScanClockwise, image, width, height);
    if (rc < 0) return rc;
    if (rc == kContourIgnored) {
        out = Contour{};
        return kContourDone;
    }
    if (rc == kContourLoop) {
        // The loop starts at the feature and runs back along the traced side.
        Contour loop;
        if (const int arc = contour_alloc(loop, first.count() + 1); arc != 0) return arc;
        loop.append(x, y, edge_x, edge_y);
        append_reversed(loop, first);
        out = std::move(loop);
        return kContourLoop;
    }
    // A side cut short by the border or a dead step gives an empty contour, still reported as
    // done.
    if (first.count() < half_length) {
        out = Contour{};
        return kContourDone;
    }
    // Only a non-positive half length leaves the first side empty; no step is taken then.
    const int loop_x = first.count() > 0 ? first.xs.back() : x;
    const int loop_y = first.count() > 0 ? first.ys.back() : y;
    Contour second;
    rc = follow_contour(second, half_length, loop_x, loop_y, x, y, edge_x, edge_y, kScanCounterClockwise,
                        image, width, height);
    if (rc < 0) return rc;
    // A loop here means the second side reached the far end of the first. It is still joined, only
    // shorter, and reported as done.
    if (rc == kContourIgnored || (rc != kContourLoop && second.count() < half_length)) {
        out = Contour{};
        return kContourDone;
    }
    if (const int arc = join_sides(out, 2 * half_length + 1, first, x, y, edge_x, edge_y, second); arc != 0) {
        return arc;
    }
    return kContourDone;
}

int symmetric_contour(Contour& out, int half_length, int x, int y, int edge_x, int edge_y,
                      std::span<const std::uint8_t> image, int width, int height)
{
    Contour first;
    int rc =
        follow_contour(first, half_length, x, y, x, y, edge_x, edge_y, kScanClockwise, image, width, height);
    // Unlike contour_around_feature, every outcome short of two full sides is passed back as its
    // code, with out untouched.
    if (rc < 0 || rc == kContourIgnored) return rc;
    if (rc == kContourLoop) return kContourLoop;
    if (first.count() < half_length) return kContourIncomplete;
    const int loop_x = first.count() > 0 ? first.xs.back() : x;
    const int loop_y = first.count() > 0 ? first.ys.back() : y;
    Contour second;
    rc = follow_contour(second, half_length, loop_x, loop_y, x, y, edge_x, edge_y, kScanCounterClockwise,
                        image, width, height);
    if (rc < 0 || rc == kContourIgnored) return rc;
    if (rc == kContourLoop) return kContourLoop;
    if (second.count() < half_length) return kContourIncomplete;
    return join_sides(out, 2 * half_length + 1, first, x, y, edge_x, edge_y, second);
}

}  // namespace ridgewise
