// Numeric routines shared by the detector, the template and the matcher.
// Thresholds elsewhere are compared against these exact results, so the
// roundings and tie-breaks are part of the contract.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ridgewise {

// Halves move away from zero.
inline int round_to_int(double v)
{
    return v >= 0 ? static_cast<int>(v + 0.5) : static_cast<int>(v - 0.5);
}

// Rounds to a multiple of 1/16384 so that accumulated doubles stay reproducible.
// The intermediate is 64-bit so that no finite image size can overflow it.
inline double truncate_precision(double v)
{
    const double scaled = v >= 0 ? v * 16384.0 + 0.5 : v * 16384.0 - 0.5;
    return static_cast<double>(static_cast<std::int64_t>(scaled)) / 16384.0;
}

double distance_between(int x1, int y1, int x2, int y2);
double squared_distance_between(int x1, int y1, int x2, int y2);

constexpr int kDigitalLineNoMemoryX = -410;
constexpr int kDigitalLineNoMemoryY = -411;
constexpr int kDigitalLineOverrun = -412;

// The integer points from (x1, y1) to (x2, y2), both ends included. Returns 0,
// or a negative code with both vectors left empty. The vectors may be reused
// between calls to avoid allocations.
int digital_line(std::vector<int>& xs, std::vector<int>& ys, int x1, int y1, int x2, int y2);

// Counter-clockwise from +x with the y difference negated; 0 for coincident points.
double line_angle(int x1, int y1, int x2, int y2);

// 0 points up (smaller rows), values grow clockwise; result in 0..2n-1.
int line_direction(int fx, int fy, int tx, int ty, int n);

// Circular difference on a circle of n steps; -1 when either is undefined (< 0).
int direction_difference(int a, int b, int n);

// Stable sorts: equal keys keep their order, exactly as a bubble sort with a
// strict comparison would leave them.
void sort_ascending_by_key(std::span<double> keys, std::span<int> companion);
void sort_descending_by_key(std::span<double> keys, std::span<int> companion);
void sort_ints_ascending(std::span<int> values);
// Int keys with an int companion, ascending (the minutiae list sorts by position with it).
void sort_ints_with_index(std::span<int> keys, std::span<int> companion);

// Index of the first element equal to value, or -1.
int index_of_value(int value, std::span<const int> values);
// values must hold at least one element.
int min_of_ints(std::span<const int> values);
int max_of_ints(std::span<const int> values);

}  // namespace ridgewise
