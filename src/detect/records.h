// Records shared by the detector's stages and read by the template, the
// matcher and the overlay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ridgewise {

// A candidate or final minutia. Coordinates are pixels of the detector's image
// (row 0 first in memory, drawn at the top).
struct Minutia {
    int x = 0;  // feature pixel: last pixel of the ridge (ending) or valley (bifurcation)
    int y = 0;
    int edge_x = 0;  // neighbouring pixel of the opposite value, outside the ending
    int edge_y = 0;
    int direction = 0;         // 0..31 in steps of pi/16; 0 up, clockwise
    double reliability = 0.0;  // 0.99 normal flow, 0.5 low flow
    int type = 0;              // 1 ridge ending, 0 bifurcation
    int appearing = 0;         // 1 when the ridge or valley begins in the scan direction
    int pattern_index = 0;     // 0..9 scan pattern, 10 made from a loop

    bool operator==(const Minutia&) const = default;
};

// Status codes of the list operations.
constexpr int kMinutiaAdded = 0;
constexpr int kMinutiaNotAdded = 2;
constexpr int kNoMemoryForMinutia = -230;
constexpr int kEdgeOnFeature = -240;
constexpr int kSortNoMemoryForKeys = -310;
constexpr int kSortNoMemoryForSlots = -311;
constexpr int kRemoveIndexOutOfRange = -380;
constexpr int kSortedOrderNoMemory = -390;
constexpr int kListNoMemoryForRecord = -430;
constexpr int kListNoMemoryForSlots = -431;
constexpr int kListNoMemoryToGrow = -432;

constexpr int kMinutiaListInitialCapacity = 1000;
constexpr int kMinutiaListGrowthStep = 1000;

// The growable list every detector stage edits. It owns its minutiae by value;
// running out of memory is a status, never an exit.
class MinutiaList {
  public:
    // 0, or -431 when the slots cannot be had.
    int create(int capacity = kMinutiaListInitialCapacity);
    // 0, or -432; contents are kept either way.
    int grow(int step = kMinutiaListGrowthStep);

    int count() const { return static_cast<int>(items_.size()); }
    int capacity() const { return capacity_; }
    bool empty() const { return items_.empty(); }

    const Minutia& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
    Minutia& operator[](int i) { return items_[static_cast<std::size_t>(i)]; }
    std::span<const Minutia> items() const { return items_; }
    std::span<Minutia> items() { return items_; }

    // Stores the minutia in the next slot, growing by the step when full.
    // 0, or -432.
    int append(const Minutia& minutia);
    // 0, or -380 when index is outside 0..count-1 (nothing changes then).
    int remove_at(int index);
    // Removes every minutia whose flag is set (flags holds count() entries),
    // keeping the order of the others: one pass, whatever the number removed.
    void remove_flagged(std::span<const char> flags);
    void clear() { items_.clear(); }

    // Installs reordered slots; the capacity becomes exactly their number.
    void replace_items(std::vector<Minutia>&& items)
    {
        items_ = std::move(items);
        capacity_ = count();
    }

  private:
    std::vector<Minutia> items_;
    int capacity_ = 0;
};

constexpr int kScanHorizontal = 0;
constexpr int kScanVertical = 1;
// Largest x or y distance (exclusive) of a duplicate; also the contour steps searched.
constexpr int kDuplicateDistance = 10;
// Largest direction difference (in steps of pi/16) of a duplicate.
constexpr int kDuplicateDirectionDifference = 4;
constexpr int kBlockDirectionCount = 16;

// Spelled-out constructors of the list operations; statuses as the members.
int minutia_list_create(MinutiaList& out, int capacity = kMinutiaListInitialCapacity);
int minutia_list_grow(MinutiaList& list, int step = kMinutiaListGrowthStep);
int minutia_list_remove_at(int index, MinutiaList& list);

// Always 0: a minutia is a value.
int new_minutia(Minutia& out, int x, int y, int edge_x, int edge_y, int direction, double reliability,
                int type, int appearing, int pattern_index);

// Adds a pattern-scan hit unless a similar held minutia lies within a few
// contour steps of it; such a held minutia is replaced instead when the hit
// came from the scan suited to its block direction (-1: none). scan_direction
// is kScanHorizontal or kScanVertical. 0 added, 2 not added, or a negative
// error (-432, -380); the list may be changed even when 2 is returned.
int minutia_list_add_scanned(MinutiaList& list, const Minutia& minutia, int scan_direction,
                             int block_direction, std::span<const std::uint8_t> image, int width, int height);
// Same type, under the duplicate distance on both axes, directions close.
bool minutia_resembles(const Minutia& held, const Minutia& candidate);
// Whether the held minutia's contour reaches the candidate within the duplicate distance.
bool minutia_on_held_contour(const Minutia& held, const Minutia& candidate,
                             std::span<const std::uint8_t> image, int width, int height);

// Adds the minutia unless a similar held minutia is found: 0, 2 or -432.
int minutia_list_add_unique(MinutiaList& list, const Minutia& minutia, std::span<const std::uint8_t> image,
                            int width, int height);

// Stable sort by y * width + x. 0, -310, -311 or -390; the list is unchanged on error.
int minutia_list_sort_by_position(MinutiaList& list, int width);
// out_order[k] is the former index of the k-th smallest key; keys end sorted. 0 or -390.
int sorted_order(std::vector<int>& out_order, std::span<int> keys);

// 0 for a 0 pixel, else 1.
int type_from_pixel(int pixel);
// 1 when the edge pixel is left of or above the feature, 0 right or below, -240 on it.
int appearing_from_edge(int x, int y, int edge_x, int edge_y);
// 0 (horizontal) for the block directions near vertical ridges, 1 (vertical) otherwise.
int scan_direction_for_block(int block_direction, int direction_count);
// The minutia direction (block_direction or block_direction + direction_count).
int direction_from_block(int scan_direction, int appearing, int block_direction, int direction_count);

// ---- Block maps --------------------------------------------------------------
// One int per 8 x 8 block of the image, mw x mh, row-major: block (bx, by) is
// entry by * mw + bx. The last block column and row are shifted to end at the
// image's edges, so they may overlap the blocks before them.
using DirectionMap = std::vector<int>;      // 0..15 ridge direction, -1 none
using LowContrastMap = std::vector<int>;    // 1 where the block's window is too flat
using LowFlowMap = std::vector<int>;        // 1 where no dominant direction was found
using HighCurvatureMap = std::vector<int>;  // 1 where the ridge flow turns sharply

// The four maps of one image, as the detector hands them over.
struct BlockMaps {
    DirectionMap direction;
    LowContrastMap low_contrast;
    LowFlowMap low_flow;
    HighCurvatureMap high_curvature;
    int mw = 0;
    int mh = 0;
};

}  // namespace ridgewise
