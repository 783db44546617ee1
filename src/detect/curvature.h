// Blocks where the ridge flow turns sharply: invalid blocks the neighbours'
// directions wind around, and valid blocks far from some neighbour.
#pragma once

#include <span>

#include "detect/records.h"

namespace ridgewise {

constexpr int kCurvatureMapNoMemory = -530;

int high_curvature_map(HighCurvatureMap& out, std::span<const int> direction, int mw, int mh);

// Neighbours inside the map with a direction.
int count_valid_neighbours(std::span<const int> direction, int x, int y, int mw, int mh);

// Net turn of the neighbours' directions going clockwise around the block,
// -8..8; positive when the direction numbers increase.
int block_vorticity(std::span<const int> direction, int x, int y, int mw, int mh, int direction_count);

// Largest circular difference between the block and a valid neighbour, or -1.
int block_curvature(std::span<const int> direction, int x, int y, int mw, int mh, int direction_count);

}  // namespace ridgewise
