// Walking the boundary between ridge and valley in the 0/1 binarized image.
//
// A contour position is a pair: a feature pixel (inside the region followed)
// and an edge pixel (a 4-neighbour of the other value). Rows grow downwards;
// "clockwise" refers to that layout. Every routine here only reads the image,
// which is row-major, width x height bytes; only equality of values matters.
// Feature and edge pixels handed in must lie inside the image.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detect/records.h"

namespace ridgewise {

// Outcomes shared by the tracing routines.
constexpr int kContourDone = 0;
constexpr int kContourLoop = 1;        // the trace came back to the loop point
constexpr int kContourIgnored = 2;     // feature and edge pixel have the same value
constexpr int kContourIncomplete = 3;  // a side ended before its half length

// Scan directions around a feature pixel.
constexpr int kScanClockwise = 0;
constexpr int kScanCounterClockwise = 1;

constexpr int kChainCodesNoMemory = -170;
constexpr int kContourNoMemoryX = -180;
constexpr int kContourNoMemoryY = -181;
constexpr int kContourNoMemoryEdgeX = -182;
constexpr int kContourNoMemoryEdgeY = -183;

// Parallel arrays: entry i is the i-th feature pixel and its edge pixel.
struct Contour {
    std::vector<int> xs;
    std::vector<int> ys;
    std::vector<int> edge_xs;
    std::vector<int> edge_ys;

    int count() const { return static_cast<int>(xs.size()); }
    // Within the room made by contour_alloc this never allocates.
    void append(int x, int y, int edge_x, int edge_y)
    {
        xs.push_back(x);
        ys.push_back(y);
        edge_xs.push_back(edge_x);
        edge_ys.push_back(edge_y);
    }
};

// An empty contour with room for n entries; 0 or -180..-183.
int contour_alloc(Contour& out, int n);

// Neighbour index (0 above, clockwise to 7 above left) of a 4-adjacent edge pixel.
int edge_neighbour_index(int x, int y, int edge_x, int edge_y);
// scan 0: index + 1, scan 1: index - 1, modulo 8.
int next_neighbour_index(int index, int scan);

// 1 with the next position around the feature pixel, or 0 (outputs untouched).
int step_along_contour(int& out_x, int& out_y, int& out_edge_x, int& out_edge_y, int x, int y, int edge_x,
                       int edge_y, int scan, std::span<const std::uint8_t> image, int width, int height);

// Up to length_limit steps. 0 (out holds the positions traced, maybe none),
// 1 (stopped on reaching (loop_x, loop_y), which is not stored), 2 (nothing to
// follow, out untouched) or -180..-183.
int follow_contour(Contour& out, int length_limit, int loop_x, int loop_y, int x, int y, int edge_x,
                   int edge_y, int scan, std::span<const std::uint8_t> image, int width, int height);

// 1 when the feature pixel reaches (target_x, target_y) within step_limit steps, else 0.
int contour_reaches_point(int target_x, int target_y, int step_limit, int x, int y, int edge_x, int edge_y,
                          int scan, std::span<const std::uint8_t> image, int width, int height);

// Both sides of a feature: the clockwise half reversed, the feature at index
// half_length, then the counter-clockwise half. 0 (out may be empty when a side
// is short or there is nothing to follow), 1 (out is the loop, starting at the
// feature) or -180..-183.
int contour_around_feature(Contour& out, int half_length, int x, int y, int edge_x, int edge_y,
                           std::span<const std::uint8_t> image, int width, int height);

// As contour_around_feature but only a complete loop-free contour of
// 2 * half_length + 1 entries is accepted: 0 (out written), 1 loop, 2 nothing
// to follow, 3 incomplete, or -180..-183.
int symmetric_contour(Contour& out, int half_length, int x, int y, int edge_x, int edge_y,
                      std::span<const std::uint8_t> image, int width, int height);

// Chain codes of the closed polygon (xs, ys), the last code closing it: 0 or -170.
// Three points or fewer give no codes.
int loop_chain_codes(std::vector<int>& out_codes, std::span<const int> xs, std::span<const int> ys);
// 1 when the turns sum negative (clockwise), 0 when positive, default_value when zero.
int chain_turns_clockwise(std::span<const int> codes, int default_value);
// 1, 0, default_value (three points or fewer, or no net turn), or -170.
int loop_winds_clockwise(std::span<const int> xs, std::span<const int> ys, int default_value);

// Makes a diagonal (feature, edge) pair 4-adjacent; other pairs are left alone.
void settle_edge_pair(int& x, int& y, int& edge_x, int& edge_y, std::span<const std::uint8_t> image,
                      int width, int height);

// Steps from the start (which must lie in the image) by (step_x, step_y) until a
// pixel of the value is met: 1 with that pixel settled against the pixel before
// it, or 0 with all four outputs -1.
int march_to_value(int& out_x, int& out_y, int& out_edge_x, int& out_edge_y, int value, int start_x,
                   int start_y, double step_x, double step_y, int step_limit,
                   std::span<const std::uint8_t> image, int width, int height);

// 1 when the minutia's boundary closes on itself within length_limit clockwise
// steps, 0 when not, 2 nothing to follow, or -180..-183.
int feature_on_small_loop(const Minutia& minutia, int length_limit, std::span<const std::uint8_t> image,
                          int width, int height);

// 1 when A's clockwise boundary reaches B and B's reaches A, out then holding
// the closed loop A, A's trace, B, B's trace; 0 or 2 otherwise (out untouched),
// or -180..-183.
int features_share_loop(Contour& out, const Minutia& a, const Minutia& b, int length_limit,
                        std::span<const std::uint8_t> image, int width, int height);

// Whether the boundary on the other side of A's edge reaches B (clockwise, then
// counter-clockwise): 1, 0, 2, or -180..-183.
int features_make_hook(const Minutia& a, const Minutia& b, int length_limit,
                       std::span<const std::uint8_t> image, int width, int height);

// 1 when the digital line between two image pixels changes value at most twice,
// 0 otherwise, or an error of digital_line.
int path_has_few_transitions(int x1, int y1, int x2, int y2, std::span<const std::uint8_t> image, int width,
                             int height);

}  // namespace ridgewise
