// The walk shared by the removal steps that compare pairs of minutiae. The
// list is sorted by position, so the partners of a minutia are the later
// slots, and the walk stops as soon as a partner lies too far further down.
// Removals are only flagged here; the step deletes the flagged slots after the
// walk, so that indexes stay valid.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detect/allocation.h"
#include "detect/geometry.h"
#include "detect/records.h"

namespace ridgewise {

// What a pair test tells the walk to do after it.
enum class PairOutcome { next_partner, stop_partners };

struct PairWalk {
    int limit = 0;  // largest row difference and largest distance of a pair
    // Skip partners of another type before anything else is looked at.
    bool same_type_only = false;
};

inline bool minutia_on_its_pixel(const Minutia& m, std::span<const std::uint8_t> image, int width)
{
    return image[static_cast<std::size_t>(m.y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(m.x)] == m.type;
}

// test(a, b, i, j, outcome) → 0 or a negative error, which ends the walk.
// It may flag slots and set outcome. A minutia whose pixel no longer has its
// type (an earlier fill changed it) is flagged when met as a partner and
// ends the walk of its partners when it is the first of a pair.
template <typename Test>
int walk_minutia_pairs(const MinutiaList& list, std::span<const std::uint8_t> image, int width,
                       const PairWalk& walk, std::vector<char>& flags, Test&& test)
{
    for (int i = 0; i < list.count() - 1; ++i) {
        if (flags[static_cast<std::size_t>(i)]) continue;
        const Minutia& a = list[i];
        for (int j = i + 1; j < list.count(); ++j) {
            const Minutia& b = list[j];
            if (walk.same_type_only && b.type != a.type) continue;
            if (!minutia_on_its_pixel(a, image, width)) break;
            char& b_flag = flags[static_cast<std::size_t>(j)];
            if (!minutia_on_its_pixel(b, image, width)) b_flag = 1;
            if (b_flag) continue;
            if (b.y - a.y > walk.limit) break;
            if (distance_between(a.x, a.y, b.x, b.y) > walk.limit) continue;
            PairOutcome outcome = PairOutcome::next_partner;
            if (const int rc = test(a, b, i, j, outcome); rc != 0) return rc;
            if (outcome == PairOutcome::stop_partners) break;
        }
    }
    return 0;
}

constexpr int kRemovalNoMemory = -433;

// Asks verdict(minutia) of every minutia, the first (or the last) slot first:
// 1 removes it, 0 keeps it, a negative error ends the walk. The removals are
// made in one pass at the end, also after an error. 0, -433 or the error.
template <typename Verdict>
int remove_where(MinutiaList& list, Verdict&& verdict, bool last_first = false)
{
    const int n = list.count();
    std::vector<char> flags;
    if (!try_assign(flags, static_cast<std::size_t>(n), char{0})) return kRemovalNoMemory;
    int rc = 0;
    for (int k = 0; k < n && rc == 0; ++k) {
        const int i = last_first ? n - 1 - k : k;
        const int v = verdict(list[i]);
        if (v < 0)
            rc = v;
        else
            flags[static_cast<std::size_t>(i)] = v != 0 ? 1 : 0;
    }
    list.remove_flagged(flags);
    return rc;
}

// Removes the flagged minutiae.
inline int remove_flagged_minutiae(MinutiaList& list, const std::vector<char>& flags)
{
    list.remove_flagged(flags);
    return 0;
}

}  // namespace ridgewise
