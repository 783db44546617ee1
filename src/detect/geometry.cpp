/*
 * Provides integer-grid geometry and small array helpers. These cover Euclidean distances, the
 * pixel path between two points, angles and direction numbers from point pairs, and circular
 * direction differences. The stable sorts apply the same permutation to a companion array as to
 * the keys. Rounding goes through truncate_precision and round_to_int, so the same inputs give the
 * same direction numbers.
 */
#include "detect/geometry.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>

namespace ridgewise {

double distance_between(int x1, int y1, int x2, int y2)
{
    return std::sqrt(squared_distance_between(x1, y1, x2, y2));
}

double squared_distance_between(int x1, int y1, int x2, int y2)
{
    // The differences are taken in double so that large coordinates cannot overflow int.
    const double dx = static_cast<double>(x1) - x2;
    const double dy = static_cast<double>(y1) - y2;
    return dx * dx + dy * dy;
}

int digital_line(std::vector<int>& xs, std::vector<int>& ys, int x1, int y1, int x2, int y2)
{
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    // A path that moves one unit per point along the longer axis has max(|dx|, |dy|) + 1 points.
    // The buffer is one larger than that and bounds the loop, which ends with kDigitalLineOverrun
    // if it fills before arriving.
    const std::size_t size = static_cast<std::size_t>(std::max(std::abs(dx) + 2, std::abs(dy) + 2));
    xs.clear();
    ys.clear();
    try {
        xs.reserve(size);
    } catch (const std::bad_alloc&) {
        return kDigitalLineNoMemoryX;
    }
    try {
        ys.reserve(size);
    } catch (const std::bad_alloc&) {
        // xs is emptied too, so both vectors are empty on every error return.
        xs.clear();
        return kDigitalLineNoMemoryY;
    }

    const int sx = dx >= 0 ? 1 : -1;
    const int sy = dy >= 0 ? 1 : -1;
    const bool x_dominant = std::abs(dx) > std::abs(dy);
    const bool y_dominant = std::abs(dy) > std::abs(dx);
    double fx_step = 0.0;
    double fy_step = 0.0;
    // The longer axis steps by exactly one per point, while the other advances by a fractional
    // step and is rounded. When |dx| equals |dy| neither axis dominates, both steps stay 0, and
    // each point moves one diagonal step. Example (0,0) to (4,2): fy runs 0.5, 1, 1.5, 2, giving
    // (0,0), (1,1), (2,1), (3,2), (4,2).
    if (y_dominant) fx_step = static_cast<double>(dx) / std::max(std::abs(dy), 1);
    if (x_dominant) fy_step = static_cast<double>(dy) / std::max(std::abs(dx), 1);

    int cx = x1;
    int cy = y1;
    double fx = x1;
    double fy = y1;
    xs.push_back(cx);
    ys.push_back(cy);
    while (cx != x2 || cy != y2) {
        if (xs.size() >= size) {
            xs.clear();
            ys.clear();
            return kDigitalLineOverrun;
        }
        fx = truncate_precision(fx + fx_step);
        fy = truncate_precision(fy + fy_step);
        // floor, not truncation: lines into negative coordinates must still reach their end.
        cx = y_dominant ? static_cast<int>(std::floor(fx + 0.5)) : cx + sx;
        cy = x_dominant ? static_cast<int>(std::floor(fy + 0.5)) : cy + sy;
        xs.push_back(cx);
        ys.push_back(cy);
    }
    return 0;
}

double line_angle(int x1, int y1, int x2, int y2)
{
    const double ax = static_cast<double>(x2) - x1;
    const double ay = static_cast<double>(y1) - y2;
    if (std::fabs(ax) < 0.5 && std::fabs(ay) < 0.5) return 0.0;
    return std::atan2(ay, ax);
}

int line_direction(int fx, int fy, int tx, int ty, int n)
{
    constexpr double kTwoPi = 6.283185307179586;
    // The arguments are passed swapped so that the angle is measured from up toward the right.
    // From (0,10) to (0,0) the angle is 0, giving direction 0. From (0,0) to (10,0) it is pi/2,
    // which with n = 16 scales to 8.
    double theta = line_angle(ty, tx, fy, fx);
    // fmod moves atan2's range of -pi..pi onto 0..2pi. The final modulo folds a value rounded up
    // to 2n back to 0.
    theta = std::fmod(theta + kTwoPi, kTwoPi);
    theta = truncate_precision(theta * ((2 * n) / kTwoPi));
    return round_to_int(theta) % (2 * n);
}

int direction_difference(int a, int b, int n)
{
    if (a < 0 || b < 0) return -1;
    const int d = std::abs(b - a);
    // Example with n = 16: 1 and 15 differ by 14 one way and 2 the other, so the result is 2.
    return std::min(d, n - d);
}

namespace {

template <typename Key, typename Less>
void sort_with_companion(std::span<Key> keys, std::span<int> companion, Less less)
{
    assert(keys.size() == companion.size());
    // An index permutation is sorted with stable_sort and then applied to both arrays through
    // copies, so each key keeps its companion.
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return less(keys[a], keys[b]); });
    std::vector<Key> sorted_keys(keys.size());
    std::vector<int> sorted_companion(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        sorted_keys[i] = keys[order[i]];
        sorted_companion[i] = companion[order[i]];
    }
    std::copy(sorted_keys.begin(), sorted_keys.end(), keys.begin());
    std::copy(sorted_companion.begin(), sorted_companion.end(), companion.begin());
}

}  // namespace

void sort_ascending_by_key(std::span<double> keys, std::span<int> companion)
{
    sort_with_companion(keys, companion, [](double a, double b) { return a < b; });
}

void sort_descending_by_key(std::span<double> keys, std::span<int> companion)
{
    sort_with_companion(keys, companion, [](double a, double b) { return a > b; });
}

void sort_ints_with_index(std::span<int> keys, std::span<int> companion)
{
    sort_with_companion(keys, companion, [](int a, int b) { return a < b; });
}

void sort_ints_ascending(std::span<int> values)
{
    std::stable_sort(values.begin(), values.end());
}

int index_of_value(int value, std::span<const int> values)
{
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? -1 : static_cast<int>(it - values.begin());
}

int min_of_ints(std::span<const int> values)
{
    assert(!values.empty());
    return *std::min_element(values.begin(), values.end());
}

int max_of_ints(std::span<const int> values)
{
    assert(!values.empty());
    return *std::max_element(values.begin(), values.end());
}

}  // namespace ridgewise
