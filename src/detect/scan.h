// Pattern scans that find the candidate minutiae of a 0/1 binarized print.
//
// The horizontal scan walks every pair of adjacent rows left to right, the
// vertical scan every pair of adjacent columns top to bottom. A run of pixel
// pairs framed by a first and a third pair is matched against ten patterns
// (ridge endings and bifurcations, appearing or disappearing between the two
// lines); each hit goes to the list through its duplicate test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "detect/records.h"

namespace ridgewise {

constexpr int kPixelMapNoMemory = -590;
constexpr int kPixelMapBlockCountMismatch = -591;

// Rejected candidate from a record routine (not an error).
constexpr int kScanCandidateRejected = 2;

// (first line, second line): (upper row, lower row) across, (left, right) down.
struct PixelPair {
    int first = 0;
    int second = 0;
};

struct ScanPattern {
    int type = 0;       // 1 ridge ending, 0 bifurcation
    int appearing = 0;  // feature pixel on the second line
    PixelPair first;
    PixelPair second;
    PixelPair third;
};

constexpr int kScanPatternCount = 10;

// The index of a pattern is the pattern_index of the minutiae it produces.
constexpr std::array<ScanPattern, kScanPatternCount> kScanPatterns{{
    {1, 1, {0, 0}, {0, 1}, {0, 0}},
    {1, 0, {0, 0}, {1, 0}, {0, 0}},
    {0, 0, {1, 1}, {0, 1}, {1, 1}},
    {0, 1, {1, 1}, {1, 0}, {1, 1}},
    {0, 0, {1, 0}, {0, 1}, {1, 1}},
    {0, 0, {1, 1}, {0, 1}, {1, 0}},
    {0, 1, {1, 1}, {1, 0}, {0, 1}},
    {0, 1, {0, 1}, {1, 0}, {1, 1}},
    {0, 0, {1, 0}, {0, 1}, {1, 0}},
    {0, 1, {0, 1}, {1, 0}, {0, 1}},
}};

// Pattern indexes still in play, in table order.
struct PatternCandidates {
    std::array<int, kScanPatternCount> indexes{};
    int count = 0;
};

// Finds the candidate minutiae of both scans. The block maps are mw x mh; the
// image (1 ridge, 0 valley) may be written where a small loop is filled.
// 0 or a negative code; minutiae added before an error stay in the list.
int scan_for_minutiae(MinutiaList& list, std::span<std::uint8_t> image, int width, int height,
                      std::span<const int> direction_map, std::span<const int> low_flow_map,
                      std::span<const int> high_curvature_map, int mw, int mh);

// Expands an mw x mh block map into width x height pixels; where the last block
// column or row overlaps its neighbour, the later block wins.
// 0, -590, -591, or an error of the block placement.
int block_map_to_pixels(std::vector<int>& pixels, int width, int height, std::span<const int> block_map,
                        int mw, int mh, int block_size);

// The two passes on their own; the pixel maps are width x height.
// A width or height of 1 leaves the corresponding pass with nothing to do.
int scan_rows_for_minutiae(MinutiaList& list, std::span<std::uint8_t> image, int width, int height,
                           std::span<const int> direction_pixels, std::span<const int> low_flow_pixels,
                           std::span<const int> high_curvature_pixels);
int scan_columns_for_minutiae(MinutiaList& list, std::span<std::uint8_t> image, int width, int height,
                              std::span<const int> direction_pixels, std::span<const int> low_flow_pixels,
                              std::span<const int> high_curvature_pixels);

int first_pair_candidates(int pixel1, int pixel2, PatternCandidates& candidates);
// The patterns the scans keep in play, one bit per pattern index, whose pair
// of role 0 (first), 1 (second) or 2 (third) is (pixel1, pixel2).
unsigned pattern_pair_mask(int role, std::uint8_t pixel1, std::uint8_t pixel2);
int second_pair_candidates(int pixel1, int pixel2, PatternCandidates& candidates);
int third_pair_candidates(int pixel1, int pixel2, PatternCandidates& candidates);

// Advances position and both pixel indexes by one step (1 across, the row
// width down) at least once, then while position < end and the pair under the
// indexes still equals the pair found at the start.
void skip_equal_pairs_across(int& position, int end, std::size_t& index1, std::size_t& index2,
                             std::span<const std::uint8_t> image);
void skip_equal_pairs_down(int& position, int end, std::size_t& index1, std::size_t& index2,
                           std::span<const std::uint8_t> image, int width);

// Turn a pattern hit into a minutia and offer it to the list.
// 0 (offered, kept or not), 2 (rejected) or a negative code.
int record_row_scan_minutia(MinutiaList& list, int third_x, int y, int second_x, int pattern_index,
                            std::span<std::uint8_t> image, int width, int height,
                            std::span<const int> direction_pixels, std::span<const int> low_flow_pixels,
                            std::span<const int> high_curvature_pixels);
int record_column_scan_minutia(MinutiaList& list, int x, int third_y, int second_y, int pattern_index,
                               std::span<std::uint8_t> image, int width, int height,
                               std::span<const int> direction_pixels, std::span<const int> low_flow_pixels,
                               std::span<const int> high_curvature_pixels);

// The first position p in from..end-1 whose pair differs, pixel base + p step
// against the one pair_offset further, or end.
int next_unequal_pair(std::span<const std::uint8_t> image, std::size_t base, std::size_t step,
                      std::size_t pair_offset, int from, int end);

}  // namespace ridgewise
