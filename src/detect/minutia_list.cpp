/*
 * Implements the minutia list's storage and the list operations the scans use: creation and growth
 * of a reserved capacity, appending, removal by index or by flags, duplicate-aware adding and
 * sorting by position. capacity_ is a count kept beside the vector; grow reserves that many slots,
 * so append's push_back stays inside the reservation. Both adding paths grow first when full, then
 * compare the new minutia with held ones: a cheap position, type and direction test first, a
 * contour trace only for those that pass. Sorting builds positional keys, gets an order from
 * sorted_order and installs rebuilt slots.
 */
#include <algorithm>
#include <cstdlib>
#include <new>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "detect/contour.h"
#include "detect/geometry.h"
#include "detect/records.h"

namespace ridgewise {

int MinutiaList::create(int capacity)
{
    std::vector<Minutia> fresh;
    try {
        fresh.reserve(static_cast<std::size_t>(capacity));
    } catch (const std::bad_alloc&) {
        return kListNoMemoryForSlots;
    } catch (const std::length_error&) {  // a negative or absurd capacity
        return kListNoMemoryForSlots;
    }
    // The list is replaced only after the reservation succeeded, so on -431 the old contents stay.
    items_ = std::move(fresh);
    capacity_ = capacity;
    return 0;
}

int MinutiaList::grow(int step)
{
    try {
        // The sum is formed in size_t so that a large capacity plus the step cannot overflow int
        // before reserve sees it.
        items_.reserve(static_cast<std::size_t>(capacity_) + static_cast<std::size_t>(step));
    } catch (const std::bad_alloc&) {
        return kListNoMemoryToGrow;
    }
    // Raised only after reserve succeeded, so on -432 both capacity and contents are unchanged.
    capacity_ += step;
    return 0;
}

int MinutiaList::append(const Minutia& minutia)
{
    if (count() >= capacity_) {
        if (const int rc = grow(); rc != 0) return rc;
    }
    items_.push_back(minutia);  // cannot allocate: capacity is reserved
    return 0;
}

// Erasing shifts every later slot down by one, so a caller walking upward must not advance past
// the removed index.
int MinutiaList::remove_at(int index)
{
    if (index < 0 || index >= count()) return kRemoveIndexOutOfRange;
    items_.erase(items_.begin() + index);
    return 0;
}

void MinutiaList::remove_flagged(std::span<const char> flags)
{
    // Compacts in place, keeping order: flags {0,1,0} move items 0 and 2 to slots 0 and 1, then
    // resize to 2.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!flags[i]) items_[kept++] = items_[i];
    items_.resize(kept);
}

}  // namespace ridgewise

namespace ridgewise {

int minutia_list_create(MinutiaList& out, int capacity)
{
    // Built in a local so that out is left untouched when creation fails.
    MinutiaList fresh;
    if (const int rc = fresh.create(capacity); rc != 0) return rc;
    out = std::move(fresh);
    return 0;
}

int minutia_list_grow(MinutiaList& list, int step)
{
    return list.grow(step);
}

int minutia_list_remove_at(int index, MinutiaList& list)
{
    return list.remove_at(index);
}

bool minutia_resembles(const Minutia& held, const Minutia& candidate)
{
    if (std::abs(held.x - candidate.x) >= kDuplicateDistance) return false;
    if (std::abs(held.y - candidate.y) >= kDuplicateDistance) return false;
    if (held.type != candidate.type) return false;
    int dd = std::abs(held.direction - candidate.direction);
    // The difference is taken round the 32-step circle: directions 30 and 2 give 28, then min(28,
    // 4) = 4, which still counts as close.
    dd = std::min(dd, 32 - dd);
    return dd <= kDuplicateDirectionDifference;
}

bool minutia_on_held_contour(const Minutia& held, const Minutia& candidate,
                             std::span<const std::uint8_t> image, int width, int height)
{
    // The held minutia's contour is traced both ways from its feature and edge pixels; either way
    // reaching the candidate is enough.
    for (const int scan : {kScanClockwise, kScanCounterClockwise}) {
        if (contour_reaches_point(candidate.x, candidate.y, kDuplicateDistance, held.x, held.y, held.edge_x,
                                  held.edge_y, scan, image, width, height)) {
            return true;
        }
    }
    return false;
}

namespace {

int grow_if_full(MinutiaList& list)
{
    // Called before any comparison, so the list may grow even when the minutia is then not added.
    return list.count() >= list.capacity() ? list.grow(kMinutiaListGrowthStep) : 0;
}

}  // namespace

int minutia_list_add_scanned(MinutiaList& list, const Minutia& minutia, int scan_direction,
                             int block_direction, std::span<const std::uint8_t> image, int width, int height)
{
    if (const int rc = grow_if_full(list); rc != 0) return rc;
    // The walk runs from the last slot down, so remove_at(i) shifts only slots already visited and
    // several held minutiae can be replaced before the append.
    for (int i = list.count() - 1; i >= 0; --i) {
        const Minutia& held = list[i];
        if (!minutia_resembles(held, minutia)) continue;
        // An exact position match is rejected without tracing any contour.
        if (held.x == minutia.x && held.y == minutia.y) return kMinutiaNotAdded;
        if (!minutia_on_held_contour(held, minutia, image, width, height)) continue;
        // Only the scan suited to the ridge direction may displace a held minutia.
        if (block_direction < 0 ||
            scan_direction_for_block(block_direction, kBlockDirectionCount) != scan_direction) {
            return kMinutiaNotAdded;
        }
        if (const int rc = list.remove_at(i); rc != 0) return rc;
    }
    return list.append(minutia);
}

int minutia_list_add_unique(MinutiaList& list, const Minutia& minutia, std::span<const std::uint8_t> image,
                            int width, int height)
{
    if (const int rc = grow_if_full(list); rc != 0) return rc;
    for (int i = 0; i < list.count(); ++i) {
        const Minutia& held = list[i];
        if (!minutia_resembles(held, minutia)) continue;
        if (held.x == minutia.x && held.y == minutia.y) return kMinutiaNotAdded;
        // Nothing is removed here: the first resembling held minutia that shares the position or
        // the contour rejects the candidate.
        if (minutia_on_held_contour(held, minutia, image, width, height)) return kMinutiaNotAdded;
    }
    return list.append(minutia);
}

int sorted_order(std::vector<int>& out_order, std::span<int> keys)
{
    std::vector<int> order;
    try {
        order.resize(keys.size());
    } catch (const std::bad_alloc&) {
        return kSortedOrderNoMemory;
    }
    // The order starts as 0..n-1 and is permuted with the keys, so each entry ends up naming its
    // key's former slot.
    std::iota(order.begin(), order.end(), 0);
    sort_ints_with_index(keys, order);
    out_order = std::move(order);
    return 0;
}

int minutia_list_sort_by_position(MinutiaList& list, int width)
{
    const std::size_t n = static_cast<std::size_t>(list.count());
    std::vector<int> keys;
    try {
        keys.resize(n);
    } catch (const std::bad_alloc&) {
        return kSortNoMemoryForKeys;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Minutia& m = list[static_cast<int>(i)];
        // The key orders row by row, then by column: with width 100, (90,1) gives 190 and (5,2)
        // gives 205, so (90,1) comes first.
        keys[i] = m.y * width + m.x;
    }
    std::vector<int> order;
    if (const int rc = sorted_order(order, keys); rc != 0) return rc;
    std::vector<Minutia> slots;
    try {
        slots.reserve(n);
    } catch (const std::bad_alloc&) {
        return kSortNoMemoryForSlots;
    }
    // The list itself is untouched until this copy is complete, so every earlier error leaves it
    // as it was.
    for (const int from : order) slots.push_back(list[from]);
    // The capacity becomes the count, so the next append grows the list.
    list.replace_items(std::move(slots));
    return 0;
}

}  // namespace ridgewise
