// False-minutiae removal: the whole sequence that thins the scanned list, and
// its order and block tests. The image holds 1 for ridge, 0 for valley; the
// block maps are mw x mh, one entry per 8 x 8 block.
#pragma once

#include <cstdint>
#include <span>

#include "detect/records.h"

namespace ridgewise {

constexpr int kIslandsNoMemory = -610;
constexpr int kIslandsNoDirection = -611;

// Sorts the list by position, then removes (and in one step moves) false
// minutiae in ten fixed steps; the island step also fills small islands and
// lakes in the image. 0, or the first negative error of a step (the removals
// made before it stay).
int prune_false_minutiae(MinutiaList& list, std::span<std::uint8_t> image, int width, int height,
                         std::span<const int> direction_map, std::span<const int> low_flow_map,
                         std::span<const int> high_curvature_map, int mw, int mh);

// Removes pairs of one type that face each other across a small island of
// ridge or lake of valley, and fills that region. 0, -610, -611 or a callee's error.
int prune_islands_and_lakes(MinutiaList& list, std::span<std::uint8_t> image, int width, int height);

// Removes bifurcations whose valley closes into a small loop. 0 or a callee's error.
int prune_small_loops(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height);

// Removes minutiae whose open end faces a block without direction.
int prune_pointing_to_invalid(MinutiaList& list, std::span<const int> direction_map, int mw, int mh);

// Removes minutiae next to a block without direction (or the map's edge),
// unless that block is nearly surrounded by blocks with a direction.
int prune_near_invalid(MinutiaList& list, std::span<const int> direction_map, int mw, int mh);

}  // namespace ridgewise
