// Minutiae in strongly curved regions, and the small loops found there.
//
// In a high-curvature block the block direction says little, and a scan hit
// may sit on the flank of a bent ridge rather than its tip: the hit is moved
// to the sharpest point of the local contour and pointed into the bend, or
// dropped. A contour that closes into a loop is turned into two opposite
// minutiae (long and narrow) or filled with the surrounding value.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detect/contour.h"
#include "detect/pixel_lookup.h"
#include "detect/records.h"

namespace ridgewise {

class CandidateSet;

// The hit is dropped (not an error).
constexpr int kHighCurvatureHitRejected = 2;
// A contour too short for two arms.
constexpr int kContourTooShortForArms = 2;

// The shape record and its rows are values, so only the two arrays can fail.
constexpr int kShapeNoMemoryForRows = -251;
constexpr int kShapeNoMemoryForColumns = -253;
constexpr int kShapeRowFull = -260;

// Moves a scan hit in a high-curvature block to the sharpest point of its
// contour. On 0, direction, x, y, edge_x and edge_y hold the adjusted minutia;
// 2 drops the hit (a loop found from it has been handled already); negative
// codes are errors. The image is written only when a loop is filled.
int adjust_in_high_curvature(int& direction, int& x, int& y, int& edge_x, int& edge_y,
                             std::span<std::uint8_t> image, int width, int height,
                             std::span<const int> low_flow_pixels, MinutiaList& list);
// The same, adding the loop minutiae to the scans' candidate set.
int adjust_in_high_curvature(int& direction, int& x, int& y, int& edge_x, int& edge_y,
                             std::span<std::uint8_t> image, int width, int height,
                             const PixelLookup& low_flow, CandidateSet& set);

// Index and angle of the contour point where the two arms of the given length
// meet at the sharpest angle. 0, or 2 when the contour is shorter than 2 * arm + 1.
int sharpest_contour_point(int& index, double& angle, int arm, std::span<const int> xs,
                           std::span<const int> ys);

// A long, narrow loop of more than 20 points gives two opposite minutiae at the
// ends of its longest chord; any other loop is filled. 0 or a negative code.
int minutiae_from_loop(MinutiaList& list, const Contour& loop, std::span<std::uint8_t> image, int width,
                       int height, std::span<const int> low_flow_pixels);
int minutiae_from_loop(CandidateSet& set, const Contour& loop, std::span<std::uint8_t> image, int width,
                       int height, const PixelLookup& low_flow);

// Closest and farthest pairs of opposite loop points, by squared distance.
struct LoopAspect {
    int min_from = 0;
    int min_to = 0;
    double min_distance = 0.0;
    int max_from = 0;
    int max_to = 0;
    double max_distance = 0.0;
};
void loop_aspect(LoopAspect& aspect, std::span<const int> xs, std::span<const int> ys);

// Sets the loop's pixels, boundary included, to the value opposite to its own.
int fill_loop_interior(std::span<const int> xs, std::span<const int> ys, std::span<std::uint8_t> image,
                       int width, int height);

// image[y][x] = value for x1 <= x <= x2.
void fill_row_span(std::uint8_t value, int x1, int x2, int y, std::span<std::uint8_t> image, int width,
                   int height);

// The distinct contour columns on one row, ascending.
struct ShapeRow {
    int y = 0;
    std::vector<int> xs;
    int capacity = 0;  // x_max - x_min + 1 of the whole contour
};

// The rows y_min..y_max of a closed contour.
struct LoopShape {
    int y_min = 0;
    int y_max = 0;
    std::vector<ShapeRow> rows;
};

// Fills one shape row: spans between consecutive contour columns, except where
// the pixel after a column already holds the value (the outside reaches in).
void fill_shape_row(const ShapeRow& row, std::uint8_t value, std::span<std::uint8_t> image, int width,
                    int height);

// The rows of a closed contour with their distinct columns: 0, -251, -253 or -260.
int loop_shape_from_contour(LoopShape& shape, std::span<const int> xs, std::span<const int> ys);
// One empty row per y in y_min..y_max, each with room for every column: 0, -251 or -253.
int shape_create(LoopShape& shape, int x_min, int y_min, int x_max, int y_max);
void contour_bounds(int& x_min, int& y_min, int& x_max, int& y_max, std::span<const int> xs,
                    std::span<const int> ys);

}  // namespace ridgewise
