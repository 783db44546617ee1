// The minutia list as the scans build it. Every hit is checked against the
// held minutiae that could be its duplicates; a grid of cells as wide as the
// duplicate distance finds exactly those (the ones the plain walk over the
// whole list would test) in list order, so adding stays local instead of
// walking every held minutia. Removed entries are marked, not shifted out, and
// the survivors keep their order when the set is handed back as a list.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "detect/records.h"

namespace ridgewise {

constexpr int kTooManyCandidates = -233;
constexpr int kCandidateSetNoMemory = -234;

// Work bound per image: more held candidates than this means the image is
// noise or far larger than any print, and detection stops with -233.
constexpr int kMaxHeldCandidates = 1 << 20;

class CandidateSet {
  public:
    explicit CandidateSet(int max_held = kMaxHeldCandidates) : max_held_(max_held) {}

    // Starts from the list's minutiae, in its order. 0 or -234.
    int assign(const MinutiaList& list);
    // The surviving minutiae, in order, as a list. 0 or -234 (list unchanged).
    int move_to(MinutiaList& list);

    int count() const { return held_; }

    // As minutia_list_add_scanned and minutia_list_add_unique, with the same
    // results; -233 when the set would hold more than max_held, -234 on memory.
    int add_scanned(const Minutia& minutia, int scan_direction, int block_direction,
                    std::span<const std::uint8_t> image, int width, int height);
    int add_unique(const Minutia& minutia, std::span<const std::uint8_t> image, int width, int height);

  private:
    // Slots of held minutiae that resemble the candidate, ascending.
    void collect_resembling(const Minutia& minutia);
    int append(const Minutia& minutia);
    void remove(int slot);

    std::vector<Minutia> slots_;
    std::vector<char> removed_;
    std::unordered_map<std::int64_t, std::vector<int>> cells_;
    std::vector<int> found_;
    int held_ = 0;
    int max_held_ = kMaxHeldCandidates;
};

// Runs run(set) on the list's minutiae and hands the survivors back, also
// when run fails (the list routines leave earlier changes in place too).
template <typename Run>
int with_candidate_set(MinutiaList& list, Run&& run)
{
    CandidateSet set;
    if (const int rc = set.assign(list); rc != 0) return rc;
    const int rc = run(set);
    if (const int moved = set.move_to(list); moved != 0) return moved;
    return rc;
}

}  // namespace ridgewise
