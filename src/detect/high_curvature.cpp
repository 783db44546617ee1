/*
 * Handles minutia hits where ridges bend sharply or close into loops. adjust_in_high_curvature
 * traces a contour around the hit. On an open contour it moves the hit to the sharpest bend, if
 * that bend is tight enough and closes around the feature. A counter-clockwise closed loop goes to
 * minutiae_from_loop, and the hit is rejected. A long, narrow loop yields two opposite minutiae;
 * other loops are filled with the opposite value through a per-row shape of the contour. Span
 * overloads wrap the low-flow pixels in identity tables and a candidate set and forward.
 */
#include "detect/high_curvature.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <new>

#include "detect/candidate_set.h"
#include "detect/geometry.h"
#include "detect/parameters.h"

namespace ridgewise {

namespace {

std::size_t pixel_index(int x, int y, int width)
{
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

double reliability_at(const PixelLookup& low_flow, int x, int y)
{
    return low_flow.at(x, y) != 0 ? params::kLowFlowReliability : params::kNormalFlowReliability;
}

// The per-pixel low-flow map of the public routines, as a lookup.
template <typename Run>
int with_per_pixel_low_flow(std::span<const int> low_flow_pixels, int width, int height, Run&& run)
{
    PixelTables tables;
    // The tables exist only while run executes, so the lookup passed to it must not be kept
    // afterwards.
    if (const int rc = identity_pixel_tables(tables, width, height); rc != 0) return rc;
    return run(PixelLookup{low_flow_pixels, &tables});
}

// One of the two opposite minutiae made from a long loop; the list keeps it
// unless it duplicates a held one.
int add_loop_minutia(CandidateSet& list, const Contour& loop, int point, int direction, int type,
                     std::span<const std::uint8_t> image, int width, int height, const PixelLookup& low_flow)
{
    const int x = loop.xs[point];
    const int y = loop.ys[point];
    const int edge_x = loop.edge_xs[point];
    const int edge_y = loop.edge_ys[point];
    const int appearing = appearing_from_edge(x, y, edge_x, edge_y);
    if (appearing < 0) return appearing;
    const Minutia minutia{x,      y,         edge_x,
                          edge_y, direction, reliability_at(low_flow, x, y),
                          type,   appearing, params::kLoopPatternIndex};
    const int rc = list.add_unique(minutia, image, width, height);
    // Any non-negative result of add_unique becomes 0, so callers see only success or an error
    // code.
    return rc < 0 ? rc : 0;
}

bool loop_is_long_and_narrow(const LoopAspect& aspect)
{
    // The distances are squared values from loop_aspect. Because of short-circuiting, the ratio is
    // only computed when the shortest chord is not already below kNarrowLoopDistance.
    return aspect.min_distance < params::kNarrowLoopDistance ||
           aspect.max_distance / aspect.min_distance >= params::kElongatedLoopRatio;
}

}  // namespace

int adjust_in_high_curvature(int& direction, int& x, int& y, int& edge_x, int& edge_y,
                             std::span<std::uint8_t> image, int width, int height,
                             std::span<const int> low_flow_pixels, MinutiaList& list)
{
    return with_per_pixel_low_flow(low_flow_pixels, width, height, [&](const PixelLookup& low_flow) {
        return with_candidate_set(list, [&](CandidateSet& set) {
            return adjust_in_high_curvature(direction, x, y, edge_x, edge_y, image, width, height, low_flow,
                                            set);
        });
    });
}

int adjust_in_high_curvature(int& direction, int& x, int& y, int& edge_x, int& edge_y,
                             std::span<std::uint8_t> image, int width, int height,
                             const PixelLookup& low_flow, CandidateSet& list)
{
    // The pixel value at the hit is the feature colour, which the midpoint test below compares
    // against.
    const std::uint8_t feature = image[pixel_index(x, y, width)];
    Contour contour;
    const int traced = contour_around_feature(contour, params::kHighCurvatureHalfLength, x, y, edge_x, edge_y,
                                              image, width, height);
    if (traced < 0) return traced;
    if (traced == kContourLoop) {
        // Only a counter-clockwise loop is worth looking at; the hit itself is never kept.
        const int clockwise = loop_winds_clockwise(contour.xs, contour.ys, 1);
        if (clockwise < 0) return clockwise;
        if (clockwise != 0) return kHighCurvatureHitRejected;
        // Whatever the loop yields, the hit itself is reported as rejected; only an error code
        // from minutiae_from_loop is passed up.
        const int rc = minutiae_from_loop(list, contour, image, width, height, low_flow);
        return rc < 0 ? rc : kHighCurvatureHitRejected;
    }
    if (contour.count() == 0) return kHighCurvatureHitRejected;

    int sharpest = 0;
    double angle = 0.0;
    if (const int rc =
            sharpest_contour_point(sharpest, angle, params::kHighCurvatureArm, contour.xs, contour.ys);
        rc != 0) {
        return rc;
    }
    // The angle is 0 for a hairpin and pi for a straight line, so only bends tighter than
    // kHighCurvatureMaxAngle are kept.
    if (angle >= params::kHighCurvatureMaxAngle) return kHighCurvatureHitRejected;

    // The bend must close around the feature: the midpoint between the arms' ends lies inside it.
    const std::size_t i = static_cast<std::size_t>(sharpest);
    const std::size_t arm = params::kHighCurvatureArm;
    // i - arm and i + arm are always in range. sharpest_contour_point picks i between arm and
    // count - 1 - arm, or else count / 2, which lies in that range because count is at least 2 arm
    // + 1.
    const int mid_x = (contour.xs[i - arm] + contour.xs[i + arm]) / 2;
    const int mid_y = (contour.ys[i - arm] + contour.ys[i + arm]) / 2;
    if (image[pixel_index(mid_x, mid_y, width)] != feature) return kHighCurvatureHitRejected;

    // The outputs are written only on success. The direction points from the bend tip toward the
    // midpoint.
    direction = line_direction(contour.xs[i], contour.ys[i], mid_x, mid_y, params::kDirectionCount);
    x = contour.xs[i];
    y = contour.ys[i];
    edge_x = contour.edge_xs[i];
    edge_y = contour.edge_ys[i];
    return 0;
}

int sharpest_contour_point(int& index, double& angle, int arm, std::span<const int> xs,
                           std::span<const int> ys)
{
    const int n = static_cast<int>(xs.size());
    // With fewer than 2 arm + 1 points, no point has both arms on the contour.
    if (n < 2 * arm + 1) return kContourTooShortForArms;

    // The best angle starts at pi and is replaced only by a strictly smaller one, which keeps the
    // earliest of tied points. If no angle is below pi, the result is count / 2 with angle pi.
    double best_angle = truncate_precision(params::kPi);
    int best_index = -1;
    for (int k = arm; k <= n - 1 - arm; ++k) {
        const int left = k - arm;
        const int right = k + arm;
        const double to_left = line_angle(xs[k], ys[k], xs[left], ys[left]);
        const double to_right = line_angle(xs[k], ys[k], xs[right], ys[right]);
        double delta = std::fabs(to_right - to_left);
        // Taking the smaller of delta and 2 pi minus delta keeps the angle between the arms within
        // 0..pi.
        delta = delta < params::kTwoPi - delta ? delta : params::kTwoPi - delta;
        delta = truncate_precision(delta);
        if (delta < best_angle) {
            best_angle = delta;
            best_index = k;
        }
    }
    index = best_index < 0 ? n / 2 : best_index;
    angle = best_angle;
    return 0;
}

int minutiae_from_loop(MinutiaList& list, const Contour& loop, std::span<std::uint8_t> image, int width,
                       int height, std::span<const int> low_flow_pixels)
{
    return with_per_pixel_low_flow(low_flow_pixels, width, height, [&](const PixelLookup& low_flow) {
        return with_candidate_set(list, [&](CandidateSet& set) {
            return minutiae_from_loop(set, loop, image, width, height, low_flow);
        });
    });
}

int minutiae_from_loop(CandidateSet& list, const Contour& loop, std::span<std::uint8_t> image, int width,
                       int height, const PixelLookup& low_flow)
{
    const int n = loop.count();
    if (n <= 0) return 0;
    if (n > params::kSmallLoopLength) {
        // The first contour point's value gives the loop's colour and, through type_from_pixel,
        // the minutia type.
        const std::uint8_t inside = image[pixel_index(loop.xs[0], loop.ys[0], width)];
        LoopAspect aspect;
        loop_aspect(aspect, loop.xs, loop.ys);
        const int from = aspect.max_from;
        const int to = aspect.max_to;
        const int mid_x = (loop.xs[from] + loop.xs[to]) / 2;
        const int mid_y = (loop.ys[from] + loop.ys[to]) / 2;
        if (loop_is_long_and_narrow(aspect) && image[pixel_index(mid_x, mid_y, width)] == inside) {
            const int direction = line_direction(loop.xs[from], loop.ys[from], loop.xs[to], loop.ys[to],
                                                 params::kDirectionCount);
            const int type = type_from_pixel(inside);
            if (const int rc =
                    add_loop_minutia(list, loop, from, direction, type, image, width, height, low_flow);
                rc < 0) {
                return rc;
            }
            // The second minutia sits at the other end of the longest chord, facing the opposite
            // way. Adding kDirectionCount modulo twice that value is a half turn: with 16,
            // direction 5 becomes 21 and 20 becomes 4.
            return add_loop_minutia(list, loop, to,
                                    (direction + params::kDirectionCount) % (2 * params::kDirectionCount),
                                    type, image, width, height, low_flow);
        }
    }
    // A loop that is short, not long and narrow, or whose chord midpoint has a different value is
    // filled instead.
    return fill_loop_interior(loop.xs, loop.ys, image, width, height);
}

void loop_aspect(LoopAspect& aspect, std::span<const int> xs, std::span<const int> ys)
{
    const int n = static_cast<int>(xs.size());
    // Each point is paired with the point half the loop ahead. For even n the pairs repeat after
    // half steps: n = 6 gives (0,3), (1,4), (2,5) and stops. For odd n, such as 7, every i gives a
    // different pair. Strict comparisons keep the earliest pair on ties.
    const int half = n / 2;
    const double first = squared_distance_between(xs[0], ys[0], xs[half], ys[half]);
    LoopAspect result{0, half, first, 0, half, first};
    const int limit = n % 2 != 0 ? n : half;
    for (int i = 1; i < limit; ++i) {
        const int j = (half + i) % n;
        const double distance = squared_distance_between(xs[i], ys[i], xs[j], ys[j]);
        if (distance < result.min_distance) {
            result.min_from = i;
            result.min_to = j;
            result.min_distance = distance;
        }
        if (distance > result.max_distance) {
            result.max_from = i;
            result.max_to = j;
            result.max_distance = distance;
        }
    }
    aspect = result;
}

int fill_loop_interior(std::span<const int> xs, std::span<const int> ys, std::span<std::uint8_t> image,
                       int width, int height)
{
    LoopShape shape;
    if (const int rc = loop_shape_from_contour(shape, xs, ys); rc != 0) return rc;
    // The fill uses the other binary value from the contour pixel: 0 when that pixel is nonzero,
    // otherwise 1.
    const std::uint8_t value = image[pixel_index(xs[0], ys[0], width)] != 0 ? 0 : 1;
    for (const ShapeRow& row : shape.rows) {
        // Rows run from top to bottom, and filling stops at the first row without contour points.
        if (row.xs.empty()) break;
        fill_shape_row(row, value, image, width, height);
    }
    return 0;
}

void fill_shape_row(const ShapeRow& row, std::uint8_t value, std::span<std::uint8_t> image, int width,
                    int height)
{
    const int y = row.y;
    const int count = static_cast<int>(row.xs.size());
    // xs must be non-empty and sorted, as loop_shape_from_contour leaves them. When the pixel
    // right of the current x already holds value, the walk jumps to the next listed x; otherwise
    // it fills up to that x. Example: xs {3, 9} with pixel 4 not yet value fills 3 through 9.
    int x = row.xs[0];
    image[pixel_index(x, y, width)] = value;
    for (int j = 0; j < count - 1;) {
        if (image[pixel_index(x + 1, y, width)] == value) {
            ++j;
            x = row.xs[static_cast<std::size_t>(j)];
            image[pixel_index(x, y, width)] = value;
        } else {
            ++j;
            fill_row_span(value, x + 1, row.xs[static_cast<std::size_t>(j)], y, image, width, height);
            x = row.xs[static_cast<std::size_t>(j)];
        }
    }
}

void fill_row_span(std::uint8_t value, int x1, int x2, int y, std::span<std::uint8_t> image, int width,
                   [[maybe_unused]] int height)
{
    // The bounds are checked only by the assert. x1..x2 is inclusive, and x1 > x2 writes nothing.
    assert(y >= 0 && y < height && x1 >= 0 && x2 < width);
    for (int x = x1; x <= x2; ++x) image[pixel_index(x, y, width)] = value;
}

int loop_shape_from_contour(LoopShape& shape, std::span<const int> xs, std::span<const int> ys)
{
    int x_min = 0;
    int y_min = 0;
    int x_max = 0;
    int y_max = 0;
    contour_bounds(x_min, y_min, x_max, y_max, xs, ys);
    LoopShape built;
    if (const int rc = shape_create(built, x_min, y_min, x_max, y_max); rc != 0) return rc;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // Contour points are grouped by row, with y - y_min as the row index. A repeated x on a
        // row is kept once, and each row is then sorted ascending for fill_shape_row.
        ShapeRow& row = built.rows[static_cast<std::size_t>(ys[i] - y_min)];
        if (index_of_value(xs[i], row.xs) >= 0) continue;
        if (static_cast<int>(row.xs.size()) >= row.capacity) return kShapeRowFull;
        row.xs.push_back(xs[i]);  // within the reserved capacity
    }
    for (ShapeRow& row : built.rows) sort_ints_ascending(row.xs);
    shape = std::move(built);
    return 0;
}

int shape_create(LoopShape& shape, int x_min, int y_min, int x_max, int y_max)
{
    LoopShape created;
    created.y_min = y_min;
    created.y_max = y_max;
    try {
        // There is one row per y from y_min to y_max, each reserved for every column of the
        // bounding box.
        created.rows.resize(static_cast<std::size_t>(y_max - y_min + 1));
    } catch (const std::bad_alloc&) {
        return kShapeNoMemoryForRows;
    }
    const int columns = x_max - x_min + 1;
    int y = y_min;
    for (ShapeRow& row : created.rows) {
        row.y = y++;
        row.capacity = columns;
        try {
            row.xs.reserve(static_cast<std::size_t>(columns));
        } catch (const std::bad_alloc&) {
            return kShapeNoMemoryForColumns;
        }
    }
    // The shape is built locally and moved out, so shape is unchanged on failure.
    shape = std::move(created);
    return 0;
}

void contour_bounds(int& x_min, int& y_min, int& x_max, int& y_max, std::span<const int> xs,
                    std::span<const int> ys)
{
    // xs and ys must be non-empty, because min_of_ints and max_of_ints require it.
    x_min = min_of_ints(xs);
    y_min = min_of_ints(ys);
    x_max = max_of_ints(xs);
    y_max = max_of_ints(ys);
}

}  // namespace ridgewise
