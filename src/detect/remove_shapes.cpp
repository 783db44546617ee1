#include "detect/remove_shapes.h"

#include <cmath>
#include <new>

#include "detect/contour.h"
#include "detect/geometry.h"
#include "detect/minutia_pairs.h"
#include "detect/parameters.h"

namespace ridgewise {

namespace {

int pixel_at(std::span<const std::uint8_t> image, int width, int x, int y)
{
    return image[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

int block_value(std::span<const int> map, int mw, int x, int y)
{
    return map[static_cast<std::size_t>(y / params::kBlockSize) * static_cast<std::size_t>(mw) +
               static_cast<std::size_t>(x / params::kBlockSize)];
}

int sign_of(int v)
{
    return (v > 0) - (v < 0);
}

// The tip of a side minutia's contour: one minimum, or the lower of the first
// and third extremum when the contour runs min, max, min. -1 when neither.
int side_target(const std::vector<Extremum>& extrema)
{
    if (extrema.size() == 1 && extrema[0].kind == kExtremumMinimum) return extrema[0].position;
    if (extrema.size() == 3 && extrema[0].kind == kExtremumMinimum) {
        return extrema[0].value < extrema[2].value ? extrema[0].position : extrema[2].position;
    }
    return -1;
}

// Moves m to the tip of its 15-point contour. Sets moved to false when the
// contour has no single clear tip (m is then left as it was); a negative
// status for an error.
int move_to_side_tip(bool& moved, Minutia& m, std::span<const std::uint8_t> image, int width, int height,
                     std::vector<int>& projection, std::vector<Extremum>& extrema)
{
    moved = false;
    Contour contour;
    const int rc = symmetric_contour(contour, params::kSideContourHalfLength, m.x, m.y, m.edge_x, m.edge_y,
                                     image, width, height);
    if (rc < 0) return rc;
    if (rc != 0) return 0;  // a loop, nothing to trace or an incomplete contour
    const double theta = m.direction * params::kMinutiaDirectionStep;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    for (std::size_t j = 0; j < projection.size(); ++j) {
        projection[j] = round_to_int(truncate_precision(contour.xs[j] * s - contour.ys[j] * c));
    }
    if (const int erc = contour_extrema(extrema, projection); erc != 0) return erc;
    const int target = side_target(extrema);
    if (target < 0) return 0;
    const auto t = static_cast<std::size_t>(target);
    m.x = contour.xs[t];
    m.y = contour.ys[t];
    m.edge_x = contour.edge_xs[t];
    m.edge_y = contour.edge_ys[t];
    moved = true;
    return 0;
}

struct Point {
    int x = 0;
    int y = 0;
};

// Traces up to steps from (x, y, edge) with (x, y) as loop point and keeps the
// last point traced. traced is false when the trace closes, has nothing to
// follow or is cut short; a negative status for an error.
int last_traced_point(bool& traced, Point& last, int steps, int x, int y, int edge_x, int edge_y, int scan,
                      std::span<const std::uint8_t> image, int width, int height)
{
    Contour contour;
    const int rc = follow_contour(contour, steps, x, y, x, y, edge_x, edge_y, scan, image, width, height);
    if (rc < 0) return rc;
    traced = rc == 0 && contour.count() >= steps;
    if (traced) last = {contour.xs.back(), contour.ys.back()};
    return 0;
}

// The 10th and 20th points of a 20-step trace around m's feature pixel.
int malformation_points(bool& traced, Point& near, Point& far, const Minutia& m, int scan,
                        std::span<const std::uint8_t> image, int width, int height)
{
    Contour contour;
    const int rc = follow_contour(contour, params::kMalformationContourSteps, m.x, m.y, m.x, m.y, m.edge_x,
                                  m.edge_y, scan, image, width, height);
    if (rc < 0) return rc;
    traced = rc == 0 && contour.count() >= params::kMalformationContourSteps;
    if (traced) {
        near = {contour.xs[params::kMalformationNearPoint], contour.ys[params::kMalformationNearPoint]};
        far = {contour.xs[params::kMalformationFarPoint], contour.ys[params::kMalformationFarPoint]};
    }
    return 0;
}

// Whether the ridge (or valley) behind m widens too irregularly: remove is
// set for a malformed one; a negative status for an error.
int is_malformed(bool& remove, const Minutia& m, std::span<const std::uint8_t> image, int width, int height,
                 std::span<const int> low_flow_map, int mw, std::vector<int>& xs, std::vector<int>& ys)
{
    remove = true;
    bool traced = false;
    Point a_near, a_far, b_near, b_far;
    int rc = malformation_points(traced, a_near, a_far, m, kScanCounterClockwise, image, width, height);
    if (rc != 0 || !traced) return rc;
    rc = malformation_points(traced, b_near, b_far, m, kScanClockwise, image, width, height);
    if (rc != 0 || !traced) return rc;

    const double near = distance_between(a_near.x, a_near.y, b_near.x, b_near.y);
    const double far = distance_between(a_far.x, a_far.y, b_far.x, b_far.y);
    if (near == 0.0 || far == 0.0) return 0;
    if (block_value(low_flow_map, mw, m.x, m.y) != 0 && far > params::kMalformationLowFlowDistance) return 0;

    remove = false;
    if (rc = digital_line(xs, ys, a_far.x, a_far.y, b_far.x, b_far.y); rc != 0) return rc;
    const double ratio = truncate_precision(far / near);
    for (std::size_t k = 0; k < xs.size(); ++k) {
        if (pixel_at(image, width, xs[k], ys[k]) != m.type && ratio > params::kMalformationWidthRatio) {
            remove = true;
            break;
        }
    }
    return 0;
}

// One side of a pore: from the test pixel, march sideways to the nearest
// pixel of m's type, then trace forwards and backwards from it, keeping the
// last point of each trace. found is false when either step fails.
int pore_side(bool& found, Point& forward, Point& backward, int value, Point from, double step_x,
              double step_y, int forward_scan, std::span<const std::uint8_t> image, int width, int height)
{
    int x = 0, y = 0, edge_x = 0, edge_y = 0;
    found = march_to_value(x, y, edge_x, edge_y, value, from.x, from.y, step_x, step_y,
                           params::kPoreSideSearch, image, width, height) == 1;
    if (!found) return 0;
    const int backward_scan = forward_scan == kScanClockwise ? kScanCounterClockwise : kScanClockwise;
    int rc = last_traced_point(found, forward, params::kPoreForwardSteps, x, y, edge_x, edge_y, forward_scan,
                               image, width, height);
    if (rc != 0 || !found) return rc;
    return last_traced_point(found, backward, params::kPoreBackwardSteps, x, y, edge_x, edge_y, backward_scan,
                             image, width, height);
}

// Whether m sits on a pore between two nearly parallel ridge segments (or
// their valley counterpart). The caller has checked m's block.
int is_pore(bool& remove, const Minutia& m, std::span<const std::uint8_t> image, int width, int height)
{
    remove = false;
    const double theta = m.direction * params::kMinutiaDirectionStep;
    const double sin_theta = std::sin(theta);
    const double cos_theta = std::cos(theta);
    const Point r{round_to_int(truncate_precision(m.x - sin_theta * params::kPoreTestDistance)),
                  round_to_int(truncate_precision(m.y + cos_theta * params::kPoreTestDistance))};
    // Near the image's last rows or columns the test pixel can fall outside:
    // the test cannot be made and the minutia stays.
    if (r.x < 0 || r.x >= width || r.y < 0 || r.y >= height) return 0;
    if (pixel_at(image, width, r.x, r.y) == m.type) return 0;

    bool found = false;
    Point a, b, c, d;
    int rc = pore_side(found, a, b, m.type, r, -cos_theta, -sin_theta, kScanCounterClockwise, image, width,
                       height);
    if (rc == 0 && found) {
        rc = pore_side(found, c, d, m.type, r, cos_theta, sin_theta, kScanClockwise, image, width, height);
    }
    if (rc != 0) return rc;
    if (!found) {
        remove = true;
        return 0;
    }
    const double ac = squared_distance_between(a.x, a.y, c.x, c.y);
    const double bd = squared_distance_between(b.x, b.y, d.x, d.y);
    remove = bd > params::kPoreBackwardDistance && ac / bd <= params::kPoreDistanceRatio;
    return 0;
}

}  // namespace

int contour_extrema(std::vector<Extremum>& extrema, std::span<const int> sequence)
{
    const int n = static_cast<int>(sequence.size());
    std::vector<Extremum> found;
    if (n < 3) {
        extrema = std::move(found);
        return 0;
    }
    try {
        found.reserve(static_cast<std::size_t>(n - 2));
    } catch (const std::bad_alloc&) {
        return kExtremaNoMemory;
    }
    const auto at = [&](int i) { return sequence[static_cast<std::size_t>(i)]; };
    const auto record = [&](int r, int i, int kind) {
        const int m = (r + i) / 2;
        found.push_back({at(m), kind, m});
    };
    int trend = sign_of(at(1) - at(0));
    int run_start = 0;
    for (int i = 1; i <= n - 2; ++i) {
        const int d = sign_of(at(i + 1) - at(i));
        if (d == 0) continue;  // a plateau: its middle becomes the extremum
        const int kind = d > 0 ? kExtremumMinimum : kExtremumMaximum;
        // A turn records an extremum; so does a leading plateau longer than one step.
        if (trend == -d || (trend == 0 && i - run_start > 1)) record(run_start, i, kind);
        trend = d;
        run_start = i;
    }
    extrema = std::move(found);
    return 0;
}

int prune_or_move_side_minutiae(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height,
                                std::span<const int> direction_map, int mw, int /*mh*/)
{
    std::vector<int> projection;
    std::vector<Extremum> extrema;
    try {
        projection.resize(2 * params::kSideContourHalfLength + 1);
        extrema.reserve(projection.size());
    } catch (const std::bad_alloc&) {
        return kSideNoMemory;
    }
    return remove_where(list, [&](Minutia& m) {
        bool moved = false;
        if (const int rc = move_to_side_tip(moved, m, image, width, height, projection, extrema); rc != 0)
            return rc;
        return !moved || block_value(direction_map, mw, m.x, m.y) == -1 ? 1 : 0;
    });
}

int prune_hooks(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height)
{
    std::vector<char> flags;
    try {
        flags.assign(static_cast<std::size_t>(list.count()), 0);
    } catch (const std::bad_alloc&) {
        return kHooksNoMemory;
    }
    const auto test = [&](const Minutia& a, const Minutia& b, int i, int j, PairOutcome& outcome) {
        const int dd = direction_difference(a.direction, b.direction, params::kMinutiaDirectionCircle);
        if (dd == -1) return kHooksNoDirection;
        if (dd <= params::kOpposingDirectionDifference || a.type == b.type) return 0;
        const int rc = features_make_hook(a, b, params::kHookContourSteps, image, width, height);
        if (rc < 0) return rc;
        if (rc == 1) flags[static_cast<std::size_t>(j)] = 1;
        if (rc == 1 || rc == 2) flags[static_cast<std::size_t>(i)] = 1;
        if (rc == 2) outcome = PairOutcome::stop_partners;
        return 0;
    };
    if (const int rc = walk_minutia_pairs(list, image, width, {params::kHookDistance, false}, flags, test);
        rc != 0) {
        return rc;
    }
    return remove_flagged_minutiae(list, flags);
}

int prune_overlaps(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height)
{
    std::vector<char> flags;
    try {
        flags.assign(static_cast<std::size_t>(list.count()), 0);
    } catch (const std::bad_alloc&) {
        return kOverlapsNoMemory;
    }
    const auto test = [&](const Minutia& a, const Minutia& b, int i, int j, PairOutcome&) {
        const int dd = direction_difference(a.direction, b.direction, params::kMinutiaDirectionCircle);
        if (dd == -1) return kOverlapsNoDirection;
        if (dd <= params::kOpposingDirectionDifference || a.type != b.type) return 0;
        // The joining line must run along a's reversed direction, unless the
        // two are very close.
        const int join = line_direction(a.x, a.y, b.x, b.y, params::kDirectionCount);
        const int reversed = (a.direction + params::kMinutiaDirectionHalf) % params::kMinutiaDirectionCircle;
        const int delta = direction_difference(reversed, join, params::kMinutiaDirectionCircle);
        const double dist = distance_between(a.x, a.y, b.x, b.y);
        if (delta > params::kOverlapJoinDeviation && dist > params::kOverlapShortDistance) return 0;
        const int rc = path_has_few_transitions(a.x, a.y, b.x, b.y, image, width, height);
        if (rc < 0) return rc;
        if (rc == 1) flags[static_cast<std::size_t>(i)] = flags[static_cast<std::size_t>(j)] = 1;
        return 0;
    };
    if (const int rc = walk_minutia_pairs(list, image, width, {params::kOverlapDistance, false}, flags, test);
        rc != 0) {
        return rc;
    }
    return remove_flagged_minutiae(list, flags);
}

int prune_malformations(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height,
                        std::span<const int> low_flow_map, int mw, int /*mh*/)
{
    std::vector<int> xs, ys;
    return remove_where(
        list,
        [&](const Minutia& m) {
            bool remove = false;
            const int rc = is_malformed(remove, m, image, width, height, low_flow_map, mw, xs, ys);
            return rc != 0 ? rc : (remove ? 1 : 0);
        },
        true);
}

int prune_pores(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height,
                std::span<const int> direction_map, std::span<const int> low_flow_map,
                std::span<const int> high_curvature_map, int mw, int /*mh*/)
{
    return remove_where(list, [&](const Minutia& m) {
        const bool unreliable = block_value(low_flow_map, mw, m.x, m.y) != 0 ||
                                block_value(high_curvature_map, mw, m.x, m.y) != 0;
        bool remove = false;
        if (unreliable && block_value(direction_map, mw, m.x, m.y) != -1) {
            if (const int rc = is_pore(remove, m, image, width, height); rc != 0) return rc;
        }
        return remove ? 1 : 0;
    });
}

}  // namespace ridgewise
