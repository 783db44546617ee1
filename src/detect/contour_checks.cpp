// Tests built on contour following: winding, loops, hooks, marches and paths.
#include <cstddef>
#include <new>
#include <utility>

#include "detect/contour.h"
#include "detect/geometry.h"

namespace ridgewise {
namespace {

// Indexed by (dy + 1) * 3 + (dx + 1); codes grow counter-clockwise from "right".
constexpr int kChainCodes[9] = {3, 2, 1, 4, -1, 0, 5, 6, 7};

std::uint8_t pixel(std::span<const std::uint8_t> image, int width, int x, int y)
{
    return image[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

int chain_code(int dx, int dy)
{
    // Consecutive loop points are 8-neighbours; anything else has no code.
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1) return -1;
    // Example: a step right (dx 1, dy 0) reads index 5, code 0. A step up (dy -1, rows growing
    // downwards) reads index 1, code 2. A repeated point reads the centre entry, -1.
    return kChainCodes[(dy + 1) * 3 + (dx + 1)];
}

}  // namespace

int loop_chain_codes(std::vector<int>& out_codes, std::span<const int> xs, std::span<const int> ys)
{
    const std::size_t n = xs.size();
    if (n <= 3) {
        out_codes.clear();
        return 0;
    }
    std::vector<int> codes;
    try {
        codes.resize(n);
    } catch (const std::bad_alloc&) {
        return kChainCodesNoMemory;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The last code runs from the final point back to the first. Only xs sets the count, so ys
        // needs as many entries.
        const std::size_t next = i + 1 < n ? i + 1 : 0;
        codes[i] = chain_code(xs[next] - xs[i], ys[next] - ys[i]);
    }
    out_codes = std::move(codes);
    return 0;
}

int chain_turns_clockwise(std::span<const int> codes, int default_value)
{
    const std::size_t n = codes.size();
    int sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Each turn is the difference of consecutive codes wrapped by 8; a difference of 4 becomes
        // -4 and -4 becomes 4.
        int d = codes[i + 1 < n ? i + 1 : 0] - codes[i];
        if (d >= 4) {
            d -= 8;
        } else if (d <= -4) {
            d += 8;
        }
        sum += d;
    }
    // Example: the square (0,0),(1,0),(1,1),(0,1) gives codes 0, 6, 4, 2. Each turn is -2 and the
    // sum is -8, so the loop winds clockwise on screen and 1 is returned.
    if (sum == 0) return default_value;
    return sum > 0 ? 0 : 1;
}

int loop_winds_clockwise(std::span<const int> xs, std::span<const int> ys, int default_value)
{
    std::vector<int> codes;
    if (const int rc = loop_chain_codes(codes, xs, ys); rc != 0) return rc;
    if (codes.empty()) return default_value;
    return chain_turns_clockwise(codes, default_value);
}

void settle_edge_pair(int& x, int& y, int& edge_x, int& edge_y, std::span<const std::uint8_t> image,
                      int width, int /*height*/)
{
    const int dx = edge_x - x, dy = edge_y - y;
    if ((dx != 1 && dx != -1) || (dy != 1 && dy != -1)) return;
    const std::uint8_t feature = pixel(image, width, x, y);
    // The pixel beside the feature vertically is tried first as the new edge, then the one beside
    // it horizontally. If both share the feature's value, the feature moves onto the first of
    // them, which is 4-adjacent to the edge.
    if (pixel(image, width, x, edge_y) != feature) {
        edge_x = x;
    } else if (pixel(image, width, edge_x, y) != feature) {
        edge_y = y;
    } else {
        y = edge_y;
    }
}

int march_to_value(int& out_x, int& out_y, int& out_edge_x, int& out_edge_y, int value, int start_x,
                   int start_y, double step_x, double step_y, int step_limit,
                   std::span<const std::uint8_t> image, int width, int height)
{
    // Positions accumulate in floating point and are rounded at each step, so a fractional
    // direction does not drift.
    double px = start_x, py = start_y;
    int prev_x = start_x, prev_y = start_y;
    for (int step = 0; step < step_limit; ++step) {
        px += step_x;
        py += step_y;
        const int x = round_to_int(px), y = round_to_int(py);
        if (x < 0 || x >= width || y < 0 || y >= height) break;
        if (pixel(image, width, x, y) == value) {
            // The pixel before the hit becomes the edge; on the first step that is the start
            // itself. Example: start (10,10), step (1,0): if (12,10) holds the value, the result
            // is feature (12,10) with edge (11,10).
            int fx = x, fy = y, ex = prev_x, ey = prev_y;
            settle_edge_pair(fx, fy, ex, ey, image, width, height);
            out_x = fx;
            out_y = fy;
            out_edge_x = ex;
            out_edge_y = ey;
            return 1;
        }
        prev_x = x;
        prev_y = y;
    }
    out_x = out_y = out_edge_x = out_edge_y = -1;
    return 0;
}

int feature_on_small_loop(const Minutia& minutia, int length_limit, std::span<const std::uint8_t> image,
                          int width, int height)
{
    // The trace is thrown away; the minutia is both start and loop point, and only the outcome
    // code is returned.
    Contour traced;
    return follow_contour(traced, length_limit, minutia.x, minutia.y, minutia.x, minutia.y, minutia.edge_x,
                          minutia.edge_y, kScanClockwise, image, width, height);
}

int features_share_loop(Contour& out, const Minutia& a, const Minutia& b, int length_limit,
                        std::span<const std::uint8_t> image, int width, int height)
{
    Contour from_a;
    int rc = follow_contour(from_a, length_limit, b.x, b.y, a.x, a.y, a.edge_x, a.edge_y, kScanClockwise,
                            image, width, height);
    // Any outcome but a loop (0, 2 or an error) ends the test with that code and out untouched.
    if (rc != kContourLoop) return rc;
    Contour from_b;
    rc = follow_contour(from_b, length_limit, a.x, a.y, b.x, b.y, b.edge_x, b.edge_y, kScanClockwise, image,
                        width, height);
    if (rc != kContourLoop) return rc;
    Contour loop;
    // Room for both traces plus A and B, so the appends cannot allocate. Neither trace holds its
    // loop point, so A and B appear once each.
    if (const int arc = contour_alloc(loop, from_a.count() + from_b.count() + 2); arc != 0) return arc;
    loop.append(a.x, a.y, a.edge_x, a.edge_y);
    for (int i = 0; i < from_a.count(); ++i) {
        loop.append(from_a.xs[i], from_a.ys[i], from_a.edge_xs[i], from_a.edge_ys[i]);
    }
    loop.append(b.x, b.y, b.edge_x, b.edge_y);
    for (int i = 0; i < from_b.count(); ++i) {
        loop.append(from_b.xs[i], from_b.ys[i], from_b.edge_xs[i], from_b.edge_ys[i]);
    }
    out = std::move(loop);
    return kContourLoop;
}

int features_make_hook(const Minutia& a, const Minutia& b, int length_limit,
                       std::span<const std::uint8_t> image, int width, int height)
{
    // The other side of A's boundary: its edge pixel becomes the feature.
    Contour traced;
    // Feature and edge are swapped so the trace runs along the neighbouring region; reaching B
    // returns 1 at once.
    int rc = follow_contour(traced, length_limit, b.x, b.y, a.edge_x, a.edge_y, a.x, a.y, kScanClockwise,
                            image, width, height);
    // Only a trace that ended without reaching B tries the other direction; 2 or an error is
    // returned as is.
    if (rc != kContourDone) return rc;
    rc = follow_contour(traced, length_limit, b.x, b.y, a.edge_x, a.edge_y, a.x, a.y, kScanCounterClockwise,
                        image, width, height);
    return rc;
}

int path_has_few_transitions(int x1, int y1, int x2, int y2, std::span<const std::uint8_t> image, int width,
                             int /*height*/)
{
    std::vector<int> xs, ys;
    if (const int rc = digital_line(xs, ys, x1, y1, x2, y2); rc != 0) return rc;
    int changes = 0;
    for (std::size_t i = 1; i < xs.size(); ++i) {
        if (pixel(image, width, xs[i], ys[i]) != pixel(image, width, xs[i - 1], ys[i - 1])) {
            // Returns as soon as a third change is seen. A line that crosses one ridge changes
            // value twice and passes.
            if (++changes > 2) return 0;
        }
    }
    return 1;
}

}  // namespace ridgewise
