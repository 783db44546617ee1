/*
 * Finds candidate minutiae by walking each pair of adjacent image lines, first rows and then
 * columns, and matching its pixel pairs against kScanPatterns. Each pair is turned into a bit mask
 * of the patterns it could fill in a given role, so scan_line narrows the patterns with ANDs as it
 * reads a first pair, a second pair and, after the run of pairs equal to the second, a third pair.
 * A hit becomes a Minutia in record_scan_minutia, which reads direction, low-flow and
 * high-curvature values at the feature pixel through PixelLookup tables. It then offers the
 * minutia to a CandidateSet opened over the list by with_candidate_set. The public per-pixel
 * routines build identity tables so that maps already spread to one entry per pixel take the same
 * path, and the older candidate-list helpers filter pattern indexes one at a time.
 */
#include "detect/scan.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

#include "detect/block_maps.h"
#include "detect/candidate_set.h"
#include "detect/contour.h"
#include "detect/high_curvature.h"
#include "detect/parameters.h"
#include "detect/pixel_lookup.h"

namespace ridgewise {

namespace {

// Compacts candidates.indexes in place to the patterns whose pair in the role picked by `pair`
// equals (pixel1, pixel2), keeping table order; kept never exceeds k, so each write lands on a
// slot already read.
int keep_candidates(PatternCandidates& candidates, PixelPair ScanPattern::*pair, int pixel1, int pixel2)
{
    int kept = 0;
    for (int k = 0; k < candidates.count; ++k) {
        const int index = candidates.indexes[static_cast<std::size_t>(k)];
        const PixelPair& wanted = kScanPatterns[static_cast<std::size_t>(index)].*pair;
        if (wanted.first == pixel1 && wanted.second == pixel2) {
            candidates.indexes[static_cast<std::size_t>(kept++)] = index;
        }
    }
    candidates.count = kept;
    return kept;
}

// The do-while takes at least one step even when the starting pair differs from its successor, and
// every comparison is against the pair under the indexes on entry. On return position is end or
// the first differing pair, and the indexes point at it.
void skip_equal_pairs(int& position, int end, std::size_t& index1, std::size_t& index2, std::size_t step,
                      std::span<const std::uint8_t> image)
{
    const std::uint8_t pixel1 = image[index1];
    const std::uint8_t pixel2 = image[index2];
    do {
        ++position;
        index1 += step;
        index2 += step;
    } while (position < end && image[index1] == pixel1 && image[index2] == pixel2);
}

// Where the lines of one scan lie in the image: the first pixel of the pair at
// (line, position) is line * line_stride + position * position_step, the second
// one pair_offset further.
struct ScanLayout {
    int scan = kScanHorizontal;
    int lines = 0;
    int positions = 0;
    std::size_t line_stride = 0;
    std::size_t position_step = 0;
    std::size_t pair_offset = 0;
};

struct PixelMaps {
    PixelLookup direction;
    PixelLookup low_flow;
    PixelLookup high_curvature;
};

// Maps that hold one entry per pixel, as the public scan routines take them.
struct PerPixelMaps {
    PixelTables tables;
    PixelMaps maps;

    // Each PixelLookup keeps a pointer to this object's own tables, so a built PerPixelMaps must
    // stay where it is; a copy or move would leave its maps pointing at the original's tables.
    int build(int width, int height, std::span<const int> direction, std::span<const int> low_flow,
              std::span<const int> high_curvature)
    {
        maps = {{direction, &tables}, {low_flow, &tables}, {high_curvature, &tables}};
        return identity_pixel_tables(tables, width, height);
    }
};

int record_scan_minutia(CandidateSet& list, int scan, int x, int y, int edge_x, int edge_y, int pattern_index,
                        std::span<std::uint8_t> image, int width, int height, const PixelMaps& maps);

// The feature pixel of a hit lies on the line where the ridge or valley
// appears; the edge pixel on the other line, at the middle of the run.
int record_hit(const ScanLayout& layout, CandidateSet& list, int line, int third, int second, int pattern,
               std::span<std::uint8_t> image, int width, int height, const PixelMaps& maps)
{
    // The run of pairs equal to the second spans second..third-1, and middle is its centre rounded
    // down: second 1 and third 4 give 2.
    const int middle = (third + second) / 2;
    const bool appearing = kScanPatterns[static_cast<std::size_t>(pattern)].appearing != 0;
    // Appearing patterns put the feature pixel on the second line of the pair (the lower row
    // across, the right column down).
    const int feature_line = appearing ? line + 1 : line;
    const int edge_line = appearing ? line : line + 1;
    // Across, position is x and line is y; down, the two swap.
    if (layout.scan == kScanHorizontal) {
        return record_scan_minutia(list, kScanHorizontal, middle, feature_line, middle, edge_line, pattern,
                                   image, width, height, maps);
    }
    return record_scan_minutia(list, kScanVertical, feature_line, middle, edge_line, middle, pattern, image,
                               width, height, maps);
}

// The patterns whose pair of one role is (a, b), one bit per pattern index,
// for the 0/1 pixels; other values match no pattern. Narrowing the patterns
// still in play is then an AND, without a branch per pattern, and the lowest
// bit is the first pattern in table order, as the candidate lists keep it.
struct PairMasks {
    std::array<unsigned, 4> first{}, second{}, third{};
};

// Builds one mask per pair value for each role, indexed 2 * a + b; pattern 4, whose first pair is
// {1, 0}, sets bit 4 in first[2]. Ten patterns fit in the bits of an unsigned.
constexpr PairMasks make_pair_masks()
{
    PairMasks masks;
    for (int i = 0; i < kScanPatternCount; ++i) {
        const ScanPattern& p = kScanPatterns[static_cast<std::size_t>(i)];
        masks.first[static_cast<std::size_t>(2 * p.first.first + p.first.second)] |= 1U << i;
        masks.second[static_cast<std::size_t>(2 * p.second.first + p.second.second)] |= 1U << i;
        masks.third[static_cast<std::size_t>(2 * p.third.first + p.third.second)] |= 1U << i;
    }
    return masks;
}

constexpr PairMasks kPairMasks = make_pair_masks();

inline unsigned pair_mask(const std::array<unsigned, 4>& masks, std::uint8_t pixel1, std::uint8_t pixel2)
{
    // The OR is below 2 only when both pixels are 0 or 1, which also keeps the index 2 * pixel1 +
    // pixel2 within 0..3; any other value yields an empty mask.
    return (pixel1 | pixel2) < 2 ? masks[static_cast<std::size_t>(2 * pixel1 + pixel2)] : 0U;
}

int scan_line(const ScanLayout& layout, int line, CandidateSet& list, std::span<std::uint8_t> image,
              int width, int height, const PixelMaps& maps)
{
    const std::size_t base = static_cast<std::size_t>(line) * layout.line_stride;
    const int end = layout.positions;
    int position = 0;
    // Example: an upper row 0 0 0 0 over a lower row 0 1 1 0 gives the pairs (0,0) (0,1) (0,1)
    // (0,0). The search stops at position 0, which opens patterns 0 and 1; the second pair (0,1)
    // leaves pattern 0; the run skips to position 3, whose (0,0) is pattern 0's third pair, and
    // record_hit gets second 1 and third 3.
    while (position < end) {
        // A position whose next pair holds two equal pixels can neither open
        // a pattern nor be its second pair: the scan just moves on to that
        // next pair, so a run of such pairs is passed in one tight loop.
        position =
            next_unequal_pair(image, base, layout.position_step, layout.pair_offset, position + 1, end) - 1;
        // When no unequal pair remains, position is end - 1, and the end check after the next
        // increment closes the line.
        std::size_t index1 = base + static_cast<std::size_t>(position) * layout.position_step;
        std::size_t index2 = index1 + layout.pair_offset;
        unsigned candidates = pair_mask(kPairMasks.first, image[index1], image[index2]);
        // Every 0/1 combination is some pattern's first pair, so the mask is empty only when a
        // pixel is neither 0 nor 1; such a pair is stepped over.
        if (candidates == 0) {
            ++position;
            continue;
        }
        ++position;
        // A first pair at the last position has no second pair.
        if (position == end) break;
        index1 += layout.position_step;
        index2 += layout.position_step;
        // A pair that fits no second pair is tried again as a first pair.
        candidates &= pair_mask(kPairMasks.second, image[index1], image[index2]);
        if (candidates == 0) continue;

        // second keeps the start of the run; skip_equal_pairs leaves position on the first pair
        // unlike it, the candidate third pair.
        const int second = position;
        skip_equal_pairs(position, end, index1, index2, layout.position_step, image);
        // A run that reaches the end of the line has no third pair, so nothing is recorded.
        if (position == end) break;
        candidates &= pair_mask(kPairMasks.third, image[index1], image[index2]);
        if (candidates != 0) {
            // countr_zero picks the lowest set bit, which is the first matching pattern in table
            // order. Only a negative code stops the line; a rejected candidate (2) is passed over.
            const int rc = record_hit(layout, list, line, position, second, std::countr_zero(candidates),
                                      image, width, height, maps);
            if (rc < 0) return rc;
        }
        // The run's last pair may open the next pattern, with this pair as its second.
        if (image[index1] != image[index2]) --position;
    }
    return 0;
}

int scan_pass(const ScanLayout& layout, CandidateSet& list, std::span<std::uint8_t> image, int width,
              int height, const PixelMaps& maps)
{
    // Lines are scanned in order, and the first negative code ends the pass; minutiae added on
    // earlier lines stay in the set.
    for (int line = 0; line < layout.lines; ++line) {
        if (const int rc = scan_line(layout, line, list, image, width, height, maps); rc < 0) return rc;
    }
    return 0;
}

// Shared tail of both record routines: (x, y) is the feature pixel, (edge_x, edge_y) the edge pixel.
int record_scan_minutia(CandidateSet& list, int scan, int x, int y, int edge_x, int edge_y, int pattern_index,
                        std::span<std::uint8_t> image, int width, int height, const PixelMaps& maps)
{
    // All three maps are read at the feature pixel, not the edge pixel. A block direction of -1
    // rejects the candidate with code 2 before any direction is computed.
    const int block_direction = maps.direction.at(x, y);
    const bool low_flow = maps.low_flow.at(x, y) != 0;
    const bool high_curvature = maps.high_curvature.at(x, y) != 0;
    if (block_direction == -1) return kScanCandidateRejected;

    const ScanPattern& pattern = kScanPatterns[static_cast<std::size_t>(pattern_index)];
    int direction = 0;
    // In high curvature the direction is computed from the image around the feature and edge
    // pixels, and any nonzero code from that routine, negative or not, is returned unchanged.
    // Elsewhere the direction is derived from the block direction for this scan and pattern.
    if (high_curvature) {
        const int rc = adjust_in_high_curvature(direction, x, y, edge_x, edge_y, image, width, height,
                                                maps.low_flow, list);
        if (rc != 0) return rc;
    } else {
        direction = direction_from_block(scan, pattern.appearing, block_direction, kBlockDirectionCount);
    }
    const double reliability = low_flow ? params::kLowFlowReliability : params::kNormalFlowReliability;
    const Minutia minutia{
        x, y, edge_x, edge_y, direction, reliability, pattern.type, pattern.appearing, pattern_index};
    const int rc = list.add_scanned(minutia, scan, block_direction, image, width, height);
    // Any non-negative result of add_scanned, whether the minutia was kept or not, is reported as
    // 0.
    return rc < 0 ? rc : 0;
}

// Pairs of adjacent rows: height - 1 lines of width positions, with the second pixel one row
// (width bytes) below the first. A height of 1 gives no lines.
ScanLayout row_layout(int width, int height)
{
    return {kScanHorizontal,
            height - 1,
            width,
            static_cast<std::size_t>(width),
            1,
            static_cast<std::size_t>(width)};
}

// Pairs of adjacent columns: width - 1 lines of height positions, each step one row down, with the
// second pixel just right of the first.
ScanLayout column_layout(int width, int height)
{
    return {kScanVertical, width - 1, height, 1, static_cast<std::size_t>(width), 1};
}

}  // namespace

int scan_for_minutiae(MinutiaList& list, std::span<std::uint8_t> image, int width, int height,
                      std::span<const int> direction_map, std::span<const int> low_flow_map,
                      std::span<const int> high_curvature_map, int mw, int mh)
{
    // The block maps are read through tables, never expanded to a map per pixel.
    PixelTables tables;
    // An error while building the tables returns before the list is touched.
    if (const int rc = block_pixel_tables(tables, width, height, mw, mh, params::kScanBlockSize); rc != 0)
        return rc;
    const PixelMaps maps{{direction_map, &tables}, {low_flow_map, &tables}, {high_curvature_map, &tables}};
    // The column pass adds to the same set the row pass filled; any nonzero result of the row pass
    // skips the column pass.
    return with_candidate_set(list, [&](CandidateSet& set) {
        if (const int pass = scan_pass(row_layout(width, height), set, image, width, height, maps); pass != 0)
            return pass;
        return scan_pass(column_layout(width, height), set, image, width, height, maps);
    });
}

int block_map_to_pixels(std::vector<int>& pixels, int width, int height, std::span<const int> block_map,
                        int mw, int mh, int block_size)
{
    // The map is filled into a local vector and moved into pixels only on success, so pixels keeps
    // its old contents on every error; any pixel no block covers stays 0.
    std::vector<int> expanded;
    try {
        expanded.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        return kPixelMapNoMemory;
    }
    std::vector<int> offsets;
    int blocks_across = 0;
    int blocks_down = 0;
    if (const int rc = block_origins(offsets, blocks_across, blocks_down, width, height, 0, block_size);
        rc != 0) {
        return rc;
    }
    // mw and mh must match the grid that block_origins lays out, since block_map is read with the
    // same block index as offsets.
    if (blocks_across != mw || blocks_down != mh) return kPixelMapBlockCountMismatch;
    assert(block_map.size() >= offsets.size());

    const std::size_t stride = static_cast<std::size_t>(width);
    const std::size_t side = static_cast<std::size_t>(block_size);
    // Blocks are written in order, each filling block_size rows of block_size pixels from its
    // origin offset, so a later block overwrites any overlap with an earlier one.
    for (std::size_t block = 0; block < offsets.size(); ++block) {
        const int value = block_map[block];
        const std::size_t origin = static_cast<std::size_t>(offsets[block]);
        for (std::size_t row = 0; row < side; ++row) {
            int* const start = expanded.data() + origin + row * stride;
            std::fill(start, start + side, value);
        }
    }
    pixels = std::move(expanded);
    return 0;
}

namespace {

// Runs `work(set, maps)` over the list's own storage, with the block maps spread per pixel.
template <typename Work>
int with_list_and_maps(MinutiaList& list, int width, int height, std::span<const int> direction_pixels,
                       std::span<const int> low_flow_pixels, std::span<const int> high_curvature_pixels,
                       Work&& work)
{
    // per_pixel stays in this frame for the whole call of work, so its maps keep pointing at its
    // own tables.
    PerPixelMaps per_pixel;
    if (const int rc =
            per_pixel.build(width, height, direction_pixels, low_flow_pixels, high_curvature_pixels);
        rc != 0)
        return rc;
    return with_candidate_set(list, [&](CandidateSet& set) { return work(set, per_pixel.maps); });
}

// One pass over the list's own storage.
int scan_list(const ScanLayout& layout, MinutiaList& list, std::span<std::uint8_t> image, int width,
              int height, std::span<const int> direction_pixels, std::span<const int> low_flow_pixels,
              std::span<const int> high_curvature_pixels)
{
    return with_list_and_maps(list, width, height, direction_pixels, low_flow_pixels, high_curvature_pixels,
                              [&](CandidateSet& set, const PixelMaps& maps) {
                                  return scan_pass(layout, set, image, width, height, maps);
                              });
}

}  // namespace

int scan_rows_for_minutiae(MinutiaList& list, std::span<std::uint8_t> image, int width, int height,
                           std::span<const int> direction_pixels, std::span<const int> low_flow_pixels,
                           std::span<const int> high_curvature_pixels)
{
    return scan_list(row_layout(width, height), list, image, width, height, direction_pixels, low_flow_pixels,
                     high_curvature_pixels);
}

int scan_columns_for_minutiae(MinutiaList& list, std::span<std::uint8_t> image, int width, int height,
                              std::span<const int> direction_pixels, std::span<const int> low_flow_pixels,
                              std::span<const int> high_curvature_pixels)
{
    return scan_list(column_layout(width, height), list, image, width, height, direction_pixels,
                     low_flow_pixels, high_curvature_pixels);
}

// Any role other than 0 or 1 uses the third-pair masks.
unsigned pattern_pair_mask(int role, std::uint8_t pixel1, std::uint8_t pixel2)
{
    return pair_mask(role == 0   ? kPairMasks.first
                     : role == 1 ? kPairMasks.second
                                 : kPairMasks.third,
                     pixel1, pixel2);
}

// Resets the list, then collects in table order every pattern whose first pair is (pixel1,
// pixel2); any int is compared, so a value other than 0 or 1 just matches nothing.
int first_pair_candidates(int pixel1, int pixel2, PatternCandidates& candidates)
{
    candidates.count = 0;
    for (int index = 0; index < kScanPatternCount; ++index) {
        const PixelPair& wanted = kScanPatterns[static_cast<std::size_t>(index)].first;
        if (wanted.first == pixel1 && wanted.second == pixel2) {
            candidates.indexes[static_cast<std::size_t>(candidates.count++)] = index;
        }
    }
    return candidates.count;
}

int second_pair_candidates(int pixel1, int pixel2, PatternCandidates& candidates)
{
    // No pattern's second pair holds two equal pixels, so the early return clears the list exactly
    // as the filter would.
    if (pixel1 == pixel2) {
        candidates.count = 0;
        return 0;
    }
    return keep_candidates(candidates, &ScanPattern::second, pixel1, pixel2);
}

int third_pair_candidates(int pixel1, int pixel2, PatternCandidates& candidates)
{
    return keep_candidates(candidates, &ScanPattern::third, pixel1, pixel2);
}

void skip_equal_pairs_across(int& position, int end, std::size_t& index1, std::size_t& index2,
                             std::span<const std::uint8_t> image)
{
    skip_equal_pairs(position, end, index1, index2, 1, image);
}

void skip_equal_pairs_down(int& position, int end, std::size_t& index1, std::size_t& index2,
                           std::span<const std::uint8_t> image, int width)
{
    skip_equal_pairs(position, end, index1, index2, static_cast<std::size_t>(width), image);
}

// y is the upper row of the pair, so an appearing pattern places the feature on row y + 1. The
// tables and the candidate set are built afresh for this single hit.
int record_row_scan_minutia(MinutiaList& list, int third_x, int y, int second_x, int pattern_index,
                            std::span<std::uint8_t> image, int width, int height,
                            std::span<const int> direction_pixels, std::span<const int> low_flow_pixels,
                            std::span<const int> high_curvature_pixels)
{
    return with_list_and_maps(list, width, height, direction_pixels, low_flow_pixels, high_curvature_pixels,
                              [&](CandidateSet& set, const PixelMaps& maps) {
                                  return record_hit(row_layout(width, height), set, y, third_x, second_x,
                                                    pattern_index, image, width, height, maps);
                              });
}

// x is the left column of the pair; third_y and second_y bound the run whose middle becomes the
// feature's y.
int record_column_scan_minutia(MinutiaList& list, int x, int third_y, int second_y, int pattern_index,
                               std::span<std::uint8_t> image, int width, int height,
                               std::span<const int> direction_pixels, std::span<const int> low_flow_pixels,
                               std::span<const int> high_curvature_pixels)
{
    return with_list_and_maps(list, width, height, direction_pixels, low_flow_pixels, high_curvature_pixels,
                              [&](CandidateSet& set, const PixelMaps& maps) {
                                  return record_hit(column_layout(width, height), set, x, third_y, second_y,
                                                    pattern_index, image, width, height, maps);
                              });
}

int next_unequal_pair(std::span<const std::uint8_t> image, std::size_t base, std::size_t step,
                      std::size_t pair_offset, int from, int end)
{
    int p = from;
    // Along rows (step 1) the pairs are the same bytes of two runs: eight at a time.
    if (step == 1 && std::endian::native == std::endian::little) {
        const std::uint8_t* first = image.data() + base;
        const std::uint8_t* second = first + pair_offset;
        for (; p + 8 <= end; p += 8) {
            std::uint64_t a = 0;
            std::uint64_t b = 0;
            std::memcpy(&a, first + p, sizeof a);
            std::memcpy(&b, second + p, sizeof b);
            if (a != b) return p + std::countr_zero(a ^ b) / 8;
        }
    }
    // The byte loop handles the last fewer than eight positions, or the whole range for columns
    // and big-endian hosts; a from at or past end is returned unchanged.
    std::size_t i = base + static_cast<std::size_t>(p) * step;
    for (; p < end && image[i] == image[i + pair_offset]; ++p) i += step;
    return p;
}

}  // namespace ridgewise
