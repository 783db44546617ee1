/*
 * Turns a print's minutiae into triangle keys. triangles_of() forms each minutia's triangles with
 * pairs of its nearest neighbours, three for gallery prints and five for probes. Each triangle's
 * vertices are ordered by their opposite sides, longest first, and features_in_order() measures
 * the sides, the handedness, each minutia's direction and the longest side's orientation, which
 * pack_key() bins into 22 bits. A gallery triangle yields one exact key; a probe triangle also
 * yields the keys of each feature's neighbouring bin and of nearly tied side orders, deduplicated
 * per triangle. Triangles whose longest side reaches 16 side bins are skipped.
 */
#include "search/triplet_keys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ridgewise {
namespace {

using Triangle = std::array<std::uint32_t, 3>;

constexpr float kTurn = 2 * std::numbers::pi_v<float>;

// Angle of (x, y) in [0, 2 pi) to within 0.0016 rad: the bins are 0.785 rad
// wide and the library atan2 would be most of the index's building time.
float angle_of(float x, float y)
{
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float low = std::min(ax, ay);
    const float high = std::max(ax, ay);
    // A zero vector gets angle 0.
    if (high == 0) return 0;
    // Reduces to the first octant, t = low / high in [0, 1]: (-1, 1) gives t = 1 and a about pi /
    // 4, then pi - a = 3 pi / 4 since x < 0.
    const float t = low / high;
    const float s = t * t;
    // Odd polynomial for atan on [0, 1].
    float a = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * t + t;
    if (ay > ax) a = std::numbers::pi_v<float> / 2 - a;
    if (x < 0) a = std::numbers::pi_v<float> - a;
    if (y < 0) a = kTurn - a;
    // Float rounding can land exactly on 2 pi, which folds back to 0.
    return a >= kTurn ? a - kTurn : a;
}

// Every minutia with each pair of its `k` nearest neighbours (ties to the
// lower index), vertices in ascending order, each triangle once.
template <int k>
std::vector<Triangle> triangles_of(std::span<const KeyMinutia> minutiae)
{
    const auto n = static_cast<std::uint32_t>(minutiae.size());
    std::vector<Triangle> triangles;
    // Fewer than three minutiae form no triangle.
    if (n < 3) return triangles;
    // An upper bound before duplicates go: C(k, 2) pairs per minutia, 3 for k = 3 and 10 for k =
    // 5.
    triangles.reserve(static_cast<std::size_t>(n) * k * (k - 1) / 2);
    std::vector<float> distances(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
            const float dx = minutiae[j].x - minutiae[i].x;
            const float dy = minutiae[j].y - minutiae[i].y;
            distances[j] = dx * dx + dy * dy;
        }
        // Keeps a minutia out of its own neighbours.
        distances[i] = INFINITY;
        // Sorted insertion into a tiny array; a later index never displaces an equal distance.
        std::array<std::pair<float, std::uint32_t>, k> nearest;
        nearest.fill({INFINITY, 0});
        for (std::uint32_t j = 0; j < n; ++j) {
            const float d = distances[j];
            // The strict test keeps infinite and NaN distances out, and an equal distance never
            // moves ahead of an earlier index.
            if (!(d < nearest[k - 1].first)) continue;
            int slot = k - 1;
            while (slot > 0 && d < nearest[static_cast<std::size_t>(slot - 1)].first) {
                nearest[static_cast<std::size_t>(slot)] = nearest[static_cast<std::size_t>(slot - 1)];
                --slot;
            }
            nearest[static_cast<std::size_t>(slot)] = {d, j};
        }
        // With n - 1 < k the last slots hold no minutia, so only real neighbours pair up.
        const int found = static_cast<int>(std::min<std::uint32_t>(k, n - 1));
        for (int a = 0; a < found; ++a) {
            for (int b = a + 1; b < found; ++b) {
                Triangle t{i, nearest[static_cast<std::size_t>(a)].second,
                           nearest[static_cast<std::size_t>(b)].second};
                // Sorted vertices let the same triangle, formed from several of its minutiae,
                // compare equal.
                std::sort(t.begin(), t.end());
                triangles.push_back(t);
            }
        }
    }
    // A triangle met from each of its vertices is kept once.
    std::sort(triangles.begin(), triangles.end());
    triangles.erase(std::unique(triangles.begin(), triangles.end()), triangles.end());
    return triangles;
}

// A triangle's features in bin units, vertices in the order of their
// opposite sides, longest first.
struct Features {
    std::array<float, 3> sides;   // side opposite each vertex / kTripletSideBin
    bool counter_clockwise;       // as seen on screen, vertex 0 -> 1 -> 2
    std::array<float, 3> angles;  // direction at each vertex against the side to the next, in bins
    std::uint8_t orientation;     // of the longest side, from vertex 1 to vertex 2
};

Features features_in_order(std::span<const KeyMinutia> m, const Triangle& t, const std::array<int, 3>& order,
                           const std::array<float, 3>& opposite)
{
    Features f;
    std::array<const KeyMinutia*, 3> v;
    for (int k = 0; k < 3; ++k) {
        const auto o = static_cast<std::size_t>(order[static_cast<std::size_t>(k)]);
        v[static_cast<std::size_t>(k)] = &m[t[o]];
        // sides[k] is the side opposite the k-th vertex of `order`, in units of 12 pixels.
        f.sides[static_cast<std::size_t>(k)] = opposite[o] / kTripletSideBin;
    }
    // y runs downward: a positive cross product turns clockwise on screen.
    const float cross = (v[1]->x - v[0]->x) * (v[2]->y - v[0]->y) - (v[1]->y - v[0]->y) * (v[2]->x - v[0]->x);
    // Negative cross means counter-clockwise on screen; a shift or turn of the print leaves this
    // unchanged.
    f.counter_clockwise = cross < 0;
    // The longest side lies opposite v[0], from v[1] to v[2]; y is negated so the angle runs
    // counter-clockwise on screen, like the minutia directions.
    const float longest = angle_of(v[2]->x - v[1]->x, v[1]->y - v[2]->y);
    // Scaled to 64 steps; the modulo folds a value that reaches 64 back to 0.
    f.orientation = static_cast<std::uint8_t>(static_cast<int>(longest * (kOrientationSteps / kTurn)) %
                                              kOrientationSteps);
    for (std::size_t k = 0; k < 3; ++k) {
        const KeyMinutia& from = *v[k];
        const KeyMinutia& to = *v[(k + 1) % 3];
        // Measured against the side leaving this vertex for the next, which turns with the print,
        // so the turn cancels out.
        float relative = from.direction - angle_of(to.x - from.x, from.y - to.y);
        // fmod keeps the sign, so a negative remainder is lifted into [0, 2 pi).
        relative = std::fmod(relative, kTurn);
        if (relative < 0) relative += kTurn;
        // Clamped just under 8 so that rounding near 2 pi cannot yield bin 8.
        f.angles[k] = std::min(relative * (kTripletAngleBins / kTurn), kTripletAngleBins - 1e-3f);
    }
    return f;
}

std::array<float, 3> opposite_sides(std::span<const KeyMinutia> m, const Triangle& t)
{
    std::array<float, 3> opposite;
    for (std::size_t k = 0; k < 3; ++k) {
        // The side opposite vertex k joins the other two vertices.
        const KeyMinutia& p = m[t[(k + 1) % 3]];
        const KeyMinutia& q = m[t[(k + 2) % 3]];
        opposite[k] = std::hypot(p.x - q.x, p.y - q.y);
    }
    return opposite;
}

// Vertices by opposite side, longest first; equal sides keep the vertex order.
std::array<int, 3> side_order(const std::array<float, 3>& opposite)
{
    std::array<int, 3> order{0, 1, 2};
    // stable_sort keeps ties in vertex order, which is ascending minutia index, so equal sides
    // always come out the same way.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return opposite[static_cast<std::size_t>(a)] > opposite[static_cast<std::size_t>(b)];
    });
    return order;
}

std::uint32_t pack_key(const std::array<int, 3>& sides, bool counter_clockwise,
                       const std::array<int, 3>& angles)
{
    // Bits 21..18, 17..14 and 13..10 hold the side bins, 9 the handedness, and 8..6, 5..3 and 2..0
    // the angle bins; fits() and the angle clamp keep each value within its field.
    return static_cast<std::uint32_t>(sides[0]) << 18 | static_cast<std::uint32_t>(sides[1]) << 14 |
           static_cast<std::uint32_t>(sides[2]) << 10 | static_cast<std::uint32_t>(counter_clockwise) << 9 |
           static_cast<std::uint32_t>(angles[0]) << 6 | static_cast<std::uint32_t>(angles[1]) << 3 |
           static_cast<std::uint32_t>(angles[2]);
}

int side_bin(float sides)
{
    // Features are never negative here, so truncation is the floor.
    return static_cast<int>(sides);
}
int angle_bin(float angles)
{
    return static_cast<int>(angles);
}

// The bin of a side and, for a probe, the next bin on the nearer side.
int side_options(float value, std::array<int, 2>& bins)
{
    const int bin = side_bin(value);
    bins[0] = bin;
    // The neighbour on the nearer side: 3.3 gives bins 3 and 2, 3.6 gives 3 and 4, while 0.2 or
    // 15.7 would need bin -1 or 16, so only one bin is offered.
    const int other = value - static_cast<float>(bin) < 0.5f ? bin - 1 : bin + 1;
    if (other < 0 || other >= kTripletSideBins) return 1;
    bins[1] = other;
    return 2;
}

int angle_options(float value, std::array<int, 2>& bins)
{
    const int bin = angle_bin(value);
    bins[0] = bin;
    // Angles wrap: 0.2 gives bins 0 and 7, and 7.6 gives 7 and 0, so there are always two.
    bins[1] =
        (value - static_cast<float>(bin) < 0.5f ? bin + kTripletAngleBins - 1 : bin + 1) % kTripletAngleBins;
    return 2;
}

bool fits(const std::array<float, 3>& opposite, const std::array<int, 3>& order)
{
    // The longest side must stay below 16 bins of 12 pixels, 192 pixels, for every side bin to fit
    // its 4 bits.
    return opposite[static_cast<std::size_t>(order[0])] < kTripletSideBin * kTripletSideBins;
}

void append_expanded(const Features& f, std::vector<TripletKey>& keys)
{
    std::array<std::array<int, 2>, 6> bins;
    std::array<int, 6> counts;
    for (std::size_t k = 0; k < 3; ++k) {
        counts[k] = side_options(f.sides[k], bins[k]);
        counts[k + 3] = angle_options(f.angles[k], bins[k + 3]);
    }
    // Bit k of `combination` picks feature k's first or second bin; a second bin a feature lacks
    // skips the whole combination, so a triangle gives 8 to 64 keys, all with one handedness and
    // one orientation.
    for (int combination = 0; combination < 64; ++combination) {
        std::array<int, 6> pick;
        bool valid = true;
        for (std::size_t k = 0; k < 6; ++k) {
            const int choice = (combination >> k) & 1;
            valid = valid && choice < counts[k];
            pick[k] = bins[k][static_cast<std::size_t>(choice)];
        }
        if (valid) {
            keys.push_back(
                {pack_key({pick[0], pick[1], pick[2]}, f.counter_clockwise, {pick[3], pick[4], pick[5]}),
                 f.orientation});
        }
    }
}

}  // namespace

void triplet_keys(std::span<const KeyMinutia> minutiae, std::vector<TripletKey>& keys)
{
    // Exact bins only, appended to `keys`, so one vector can gather many templates' keys.
    for (const Triangle& t : triangles_of<kTripletNeighbours>(minutiae)) {
        const std::array<float, 3> opposite = opposite_sides(minutiae, t);
        const std::array<int, 3> order = side_order(opposite);
        if (!fits(opposite, order)) continue;
        const Features f = features_in_order(minutiae, t, order, opposite);
        keys.push_back(
            {pack_key({side_bin(f.sides[0]), side_bin(f.sides[1]), side_bin(f.sides[2])}, f.counter_clockwise,
                      {angle_bin(f.angles[0]), angle_bin(f.angles[1]), angle_bin(f.angles[2])}),
             f.orientation});
    }
}

void probe_triplet_keys(std::span<const KeyMinutia> minutiae, std::vector<TripletKey>& keys,
                        std::vector<std::uint32_t>& ends)
{
    for (const Triangle& t : triangles_of<kProbeTripletNeighbours>(minutiae)) {
        const std::array<float, 3> opposite = opposite_sides(minutiae, t);
        const std::array<int, 3> order = side_order(opposite);
        if (!fits(opposite, order)) continue;
        // Start of this triangle's run for the dedup below; keys already in the vector are left
        // alone.
        const std::size_t first = keys.size();
        append_expanded(features_in_order(minutiae, t, order, opposite), keys);
        // Nearly equal sides may come in the other order in the mate's print.
        for (std::size_t k = 0; k < 2; ++k) {
            const float gap = opposite[static_cast<std::size_t>(order[k])] -
                              opposite[static_cast<std::size_t>(order[k + 1])];
            // Sides within half a bin, under 6 pixels, are also tried swapped; the swap moves the
            // vertices, so the orientation changes too.
            if (gap >= kTripletSideBin / 2) continue;
            std::array<int, 3> swapped = order;
            std::swap(swapped[k], swapped[k + 1]);
            append_expanded(features_in_order(minutiae, t, swapped, opposite), keys);
        }
        // Drops keys met in more than one order; keys equal in key but not in orientation both
        // stay.
        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end());
        keys.erase(std::unique(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end()), keys.end());
        // Cumulative end of this run in the whole `keys` vector.
        ends.push_back(static_cast<std::uint32_t>(keys.size()));
    }
}

}  // namespace ridgewise
