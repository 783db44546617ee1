// A template in the form the matcher reads: every neighbour's distance,
// direction and type resolved once, so that matching one template against many
// others never recomputes them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "match/neighbour_template.h"

namespace ridgewise {

constexpr int kInvalidTemplate = -700;

// Truncated Euclidean distance between two template positions; 0 exactly when
// they share a pixel. The same value as distance_between, truncated toward zero.
inline int entry_distance(int x1, int y1, int x2, int y2)
{
    const double dx = static_cast<double>(x1) - x2;
    const double dy = static_cast<double>(y1) - y2;
    return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

// Unsigned angle between two minutia directions (0..31), in steps of pi/16: 0..16.
constexpr int minutia_direction_difference(int a, int b)
{
    const int d = a > b ? a - b : b - a;
    return d <= 16 ? d : 32 - d;
}

// Slot k of each array describes neighbour slot k of the entry.
struct PreparedEntry {
    int x;
    int y;
    int direction;
    int type;
    std::array<int, kNeighbourCount> ridge_counts;
    std::array<int, kNeighbourCount> neighbour_distances;  // entry_distance to the neighbour
    std::array<int, kNeighbourCount> neighbour_turns;      // direction difference to the neighbour
    std::array<int, kNeighbourCount> neighbour_directions;
    std::array<int, kNeighbourCount> neighbour_types;
    // The same slots in 16 bits for the candidate stage, which compares 8 slots
    // at once. Its differences wrap modulo 2^16 and stay exact: no two distances
    // (at most 46341) nor ridge counts (at most 32767) lie 2^16 - 8 apart.
    struct Compact {
        alignas(16) std::array<std::uint16_t, kNeighbourCount> ridge_counts;
        alignas(16) std::array<std::uint16_t, kNeighbourCount> distances;
        alignas(16) std::array<std::uint16_t, kNeighbourCount> turns;
        alignas(16) std::array<std::uint16_t, kNeighbourCount> directions;
        alignas(16) std::array<std::uint16_t, kNeighbourCount> types;
    } compact;
};

// Entries beyond `count` are left uninitialised on purpose: preparing a small
// template costs only its own entries.
struct PreparedTemplate {
    std::array<PreparedEntry, kTemplateCapacity> entries;
    int count = 0;

    const PreparedEntry& operator[](int i) const { return entries[static_cast<std::size_t>(i)]; }
};

// 0, or kInvalidTemplate (out left unchanged) when the template breaks the
// invariants of template_is_valid.
int prepare_template(const NeighbourTemplate& source, PreparedTemplate& out);

}  // namespace ridgewise
