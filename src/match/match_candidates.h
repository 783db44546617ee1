// The first two matching stages: pairs of minutiae (one tested, one enrolled)
// whose neighbourhoods agree, and the few of them that the others support best.
#pragma once

#include <array>

#include "match/prepared_template.h"

namespace ridgewise {

constexpr int kCandidateCapacity = 800;
constexpr int kSupportRows = 50;
constexpr int kTopPairCount = 15;
constexpr int kMinimumNeighbourMatches = 4;

struct MatchedPair {
    int tested;
    int enrolled;

    bool operator==(const MatchedPair&) const = default;
};

struct CandidatePair {
    int tested;
    int enrolled;
    int weight;  // sum of the neighbour weights of its matching combinations, >= 4

    bool operator==(const CandidatePair&) const = default;
};

// Heaviest first; equal weights in finding order (ascending tested, then enrolled).
struct CandidateList {
    std::array<CandidatePair, kCandidateCapacity> pairs;
    int count = 0;
};

// The best-supported candidates, best first; fewer than 15 when fewer candidates exist.
struct TopPairs {
    std::array<MatchedPair, kTopPairCount> pairs;
    int count = 0;
};

// Weight of a matching neighbour combination by its distance difference 0..8.
int neighbour_weight(int distance_difference);
// Support one candidate lends another by their distance difference 0..8.
int support_weight(int distance_difference);

// Every same-type pair whose neighbourhoods share at least 4 matching
// combinations. When more than 800 qualify, the list keeps the 800 heaviest.
void collect_candidate_pairs(const PreparedTemplate& tested, const PreparedTemplate& enrolled,
                             CandidateList& candidates);

// Scores the first min(count, 50) candidates by the geometric support of all
// the others and keeps the best 15 of them.
void rank_by_support(const PreparedTemplate& tested, const PreparedTemplate& enrolled,
                     const CandidateList& candidates, TopPairs& top);

}  // namespace ridgewise
