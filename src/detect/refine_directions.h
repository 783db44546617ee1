// Clean-up of the DFT direction map: close gaps in the low-flow map, drop
// directions that disagree with their neighbours, smooth, fill holes from the
// nearest valid blocks, and invalidate the outermost ring of blocks.
#pragma once

#include <span>
#include <vector>

#include "detect/records.h"
#include "detect/tables.h"

namespace ridgewise {

constexpr int kInterpolationNoMemory = -520;
constexpr int kClosingNoMemoryFirst = -660;
constexpr int kClosingNoMemorySecond = -661;

// Outcomes of test_block_consistency.
constexpr int kBlockConsistent = 0;
constexpr int kTooFewValidNeighbours = 1;
constexpr int kFarFromNeighbourMean = 2;

// Two 4-neighbour dilations, then two erosions.
int close_low_flow_map(LowFlowMap& low_flow, int mw, int mh);
void dilate_binary_map(std::span<const unsigned char> source, std::span<unsigned char> destination, int mw,
                       int mh);
void erode_binary_map(std::span<const unsigned char> source, std::span<unsigned char> destination, int mw,
                      int mh);

// Works outward from the map's centre in rings until a pass removes nothing.
void remove_inconsistent_directions(DirectionMap& direction, int mw, int mh, const DirectionTable& table);
int test_block_consistency(std::span<const int> direction, int x, int y, int mw, int mh,
                           const DirectionTable& table);

// Mean of the valid neighbours' doubled-angle vectors: its direction (-1 when
// too weak or there are none), its squared length, and the neighbours counted.
void neighbour_average_direction(int& mean, double& strength, int& valid_count,
                                 std::span<const int> direction, int x, int y, int mw, int mh,
                                 const DirectionTable& table);

// In place, row-major: later blocks see the values already changed.
void smooth_directions(DirectionMap& direction, std::span<const int> low_contrast, int mw, int mh,
                       const DirectionTable& table);

// Holes take a distance-weighted mean of the direction numbers found along the
// four axes (at least two sources).
int fill_invalid_directions(DirectionMap& direction, std::span<const int> low_contrast, int mw, int mh);
// 1 with the nearest valid block stepping by (dx, dy), or 0 when the map's edge
// or a low-contrast block comes first.
int find_valid_neighbour(int& found_direction, int& found_x, int& found_y, std::span<const int> direction,
                         std::span<const int> low_contrast, int x, int y, int mw, int mh, int dx, int dy);

void clear_margin_blocks(std::span<int> map, int mw, int mh, int value);

}  // namespace ridgewise
