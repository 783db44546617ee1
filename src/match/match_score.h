// The last matching stages and the matcher's entry point: an anchor couple among
// the best candidates, the pairs aligned with it, and the groups that score.
#pragma once

#include <array>

#include "match/match_candidates.h"
#include "match/neighbour_template.h"
#include "match/prepared_template.h"

namespace ridgewise {

constexpr int kAlignedCapacity = 800;
// A score of at least this verifies a print.
constexpr int kVerificationThreshold = 6;

struct AnchorCouple {
    MatchedPair first;
    MatchedPair second;
    int rotation;  // direction difference of the first pair, 0..16

    bool operator==(const AnchorCouple&) const = default;
};

// In finding order (tested-major); at most the first 800 found.
struct AlignedList {
    std::array<MatchedPair, kAlignedCapacity> pairs;
    int count = 0;
};

// The first of the couples (0,1)..(0,14), (1,2)..(1,14), ..., (4,5)..(4,14)
// that exist among the top pairs and agree in distance and rotation. Returns
// false, leaving `anchor` unchanged, when none does.
bool find_anchor_couple(const PreparedTemplate& tested, const PreparedTemplate& enrolled, const TopPairs& top,
                        AnchorCouple& anchor);

// Every (tested, enrolled) pair consistent with both anchor pairs that shares a
// similar neighbour.
void collect_aligned_pairs(const PreparedTemplate& tested, const PreparedTemplate& enrolled,
                           const AnchorCouple& anchor, AlignedList& aligned);

// Number of seeds among the aligned pairs that enough other aligned pairs agree with.
int count_groups(const PreparedTemplate& tested, const PreparedTemplate& enrolled,
                 const AlignedList& aligned);
// The same count, also listing the accepted seeds in `seeds` (when given) in
// the order they were accepted: one per group.
int count_groups(const PreparedTemplate& tested, const PreparedTemplate& enrolled, const AlignedList& aligned,
                 AlignedList* seeds);

// The match score of a tested template against an enrolled one, both prepared
// once by the caller (the way to match one print against many). Allocates nothing.
int match_templates(const PreparedTemplate& tested, const PreparedTemplate& enrolled);

// The same score from the stores themselves, or kInvalidTemplate when either
// breaks the template invariants.
int match_templates(const NeighbourTemplate& tested, const NeighbourTemplate& enrolled);

}  // namespace ridgewise
