// The neighbour matcher's score together with the minutiae it paired, for a
// person who wants to see why two prints match or not.
#pragma once

#include <vector>

#include "match/neighbour_template.h"
#include "match/prepared_template.h"

namespace ridgewise {

enum class PairRole {
    anchor,  // one of the two pairs every other pair was aligned with
    group,   // the seed of a group: each adds one to the score
};

// Indexes into the two templates' entries.
struct ScoredPair {
    int tested;
    int enrolled;
    PairRole role;

    bool operator==(const ScoredPair&) const = default;
};

struct NeighbourMatch {
    int score = 0;  // exactly match_templates
    // The anchor couple first (none when no couple agreed), then the group
    // seeds in the order they were accepted: as many as the score.
    std::vector<ScoredPair> pairs;
};

// Runs the matcher's own stages once and keeps what they paired.
NeighbourMatch match_with_pairs(const PreparedTemplate& tested, const PreparedTemplate& enrolled);

// The same from the stores; score kInvalidTemplate and no pairs when either
// breaks the template invariants.
NeighbourMatch match_with_pairs(const NeighbourTemplate& tested, const NeighbourTemplate& enrolled);

}  // namespace ridgewise
