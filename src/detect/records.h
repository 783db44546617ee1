// Records shared by the detector's stages and read by the template, the
// matcher and the overlay.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace ridgewise {

// A candidate or final minutia. Coordinates are pixels of the detector's image
// (row 0 first in memory, drawn at the top).
struct Minutia {
    int x = 0;        // feature pixel: last pixel of the ridge (ending) or valley (bifurcation)
    int y = 0;
    int edge_x = 0;   // neighbouring pixel of the opposite value, outside the ending
    int edge_y = 0;
    int direction = 0;  // 0..31 in steps of pi/16; 0 up, clockwise
    double reliability = 0.0;  // 0.99 normal flow, 0.5 low flow
    int type = 0;       // 1 ridge ending, 0 bifurcation
    int appearing = 0;  // 1 when the ridge or valley begins in the scan direction
    int pattern_index = 0;  // 0..9 scan pattern, 10 made from a loop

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
    void clear() { items_.clear(); }

private:
    std::vector<Minutia> items_;
    int capacity_ = 0;
};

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
