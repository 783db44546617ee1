// A deliberately plain matcher, read straight from the stores with the shared
// geometry routines, against which the fast one is compared bit for bit.
#pragma once

#include <optional>
#include <vector>

#include "match/match_score.h"

namespace ridgewise::testing {

struct ReferenceRun {
    std::vector<CandidatePair> all_candidates;  // every candidate, stable-sorted by weight
    std::vector<CandidatePair> candidates;      // the 800 kept
    std::vector<MatchedPair> top;
    std::optional<AnchorCouple> anchor;
    std::vector<MatchedPair> aligned;
    int score = 0;
};

ReferenceRun reference_match(const NeighbourTemplate& tested, const NeighbourTemplate& enrolled);

}  // namespace ridgewise::testing
