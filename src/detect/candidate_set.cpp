/*
 * Holds candidate minutiae in append-only slots with a removed flag, plus a hash grid of cells
 * listing each cell's live slots, so the search for resembling minutiae visits only the 3 x 3
 * cells around a point. add_scanned and add_unique both collect the resembling held minutiae
 * first, then reject the new one, remove some held ones, or append it. held_ counts live entries
 * against max_held_, while removed slots stay in slots_ until move_to hands the live ones over in
 * slot order and resets the set.
 */
#include "detect/candidate_set.h"

#include <algorithm>
#include <new>

namespace ridgewise {

namespace {

// Cells are kDuplicateDistance wide, so every minutia under the duplicate
// distance of a candidate lies in the candidate's cell or one of its eight
// neighbours. Floor division keeps negative coordinates in their own cells.
int cell_of(int v)
{
    // Floor division by the cell width d: v = -1 and v = -d both land in cell -1, and v = -d - 1
    // lands in cell -2.
    return v >= 0 ? v / kDuplicateDistance : -((-v - 1) / kDuplicateDistance) - 1;
}

std::int64_t cell_key(int cx, int cy)
{
    // cx goes through uint32_t so a negative column cannot sign-extend into the row's upper 32
    // bits. Distinct cell pairs therefore give distinct keys.
    return (static_cast<std::int64_t>(cy) << 32) ^ static_cast<std::uint32_t>(cx);
}

}  // namespace

// The new contents are built in a separate set and replace this one only when every append
// succeeds. A kTooManyCandidates or memory failure leaves the current contents as they were.
int CandidateSet::assign(const MinutiaList& list)
{
    try {
        CandidateSet fresh(max_held_);
        fresh.slots_.reserve(static_cast<std::size_t>(list.count()));
        for (const Minutia& m : list.items())
            if (const int rc = fresh.append(m); rc != 0) return rc;
        *this = std::move(fresh);
    } catch (const std::bad_alloc&) {
        return kCandidateSetNoMemory;
    }
    return 0;
}

// Reserving held_ entries up front means the push_back calls below cannot allocate. The set is
// reset afterwards with the same max_held_.
int CandidateSet::move_to(MinutiaList& list)
{
    std::vector<Minutia> kept;
    try {
        kept.reserve(static_cast<std::size_t>(held_));
    } catch (const std::bad_alloc&) {
        return kCandidateSetNoMemory;
    }
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!removed_[i]) kept.push_back(slots_[i]);
    list.replace_items(std::move(kept));
    *this = CandidateSet(max_held_);
    return 0;
}

void CandidateSet::collect_resembling(const Minutia& minutia)
{
    found_.clear();
    const int cx = cell_of(minutia.x);
    const int cy = cell_of(minutia.y);
    for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x) {
            const auto it = cells_.find(cell_key(x, y));
            if (it == cells_.end()) continue;
            for (const int slot : it->second)
                if (minutia_resembles(slots_[static_cast<std::size_t>(slot)], minutia))
                    found_.push_back(slot);
        }
    // Cells are visited in grid order, so sorting puts the matches back into slot order, which is
    // append order.
    std::sort(found_.begin(), found_.end());
}

int CandidateSet::append(const Minutia& minutia)
{
    // The limit counts live entries; removed slots still take room in slots_ but not in held_.
    if (held_ >= max_held_) return kTooManyCandidates;
    const std::size_t slot = slots_.size();
    try {
        slots_.push_back(minutia);
        removed_.push_back(0);
        cells_[cell_key(cell_of(minutia.x), cell_of(minutia.y))].push_back(static_cast<int>(slot));
    } catch (const std::bad_alloc&) {
        slots_.resize(slot);  // shrinking never allocates
        removed_.resize(slot);
        return kCandidateSetNoMemory;
    }
    ++held_;
    return 0;
}

// The slot must be live, with its entry still listed in its cell. The minutia stays in slots_ and
// is only flagged as removed.
void CandidateSet::remove(int slot)
{
    const Minutia& m = slots_[static_cast<std::size_t>(slot)];
    auto& cell = cells_[cell_key(cell_of(m.x), cell_of(m.y))];
    cell.erase(std::find(cell.begin(), cell.end(), slot));
    removed_[static_cast<std::size_t>(slot)] = 1;
    --held_;
}

// A held minutia at the same position always causes rejection. A held minutia whose contour the
// new one lies on is replaced only when the block direction is valid and maps to this scan
// direction; otherwise the new one is rejected. Removals made earlier in the walk stay in effect
// when a later held minutia causes the rejection.
int CandidateSet::add_scanned(const Minutia& minutia, int scan_direction, int block_direction,
                              std::span<const std::uint8_t> image, int width, int height)
{
    // The plain walk goes from the last held minutia to the first; removing
    // one never touches those it has still to visit.
    collect_resembling(minutia);
    for (auto it = found_.rbegin(); it != found_.rend(); ++it) {
        const Minutia& held = slots_[static_cast<std::size_t>(*it)];
        if (held.x == minutia.x && held.y == minutia.y) return kMinutiaNotAdded;
        if (!minutia_on_held_contour(held, minutia, image, width, height)) continue;
        if (block_direction < 0 ||
            scan_direction_for_block(block_direction, kBlockDirectionCount) != scan_direction) {
            return kMinutiaNotAdded;
        }
        remove(*it);
    }
    return append(minutia);
}

// The new minutia is rejected if any resembling held minutia shares its position or has it on its
// contour. Held minutiae are never removed here.
int CandidateSet::add_unique(const Minutia& minutia, std::span<const std::uint8_t> image, int width,
                             int height)
{
    collect_resembling(minutia);
    for (const int slot : found_) {
        const Minutia& held = slots_[static_cast<std::size_t>(slot)];
        if (held.x == minutia.x && held.y == minutia.y) return kMinutiaNotAdded;
        if (minutia_on_held_contour(held, minutia, image, width, height)) return kMinutiaNotAdded;
    }
    return append(minutia);
}

}  // namespace ridgewise
