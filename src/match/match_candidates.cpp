#include "match/match_candidates.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>

namespace ridgewise {
namespace {

constexpr int kMaxNeighbourDistanceDifference = 8;
constexpr int kMaxSupportDistanceDifference = 8;

// Index 9 stands for every larger difference, which never matches.
constexpr std::array<int, 10> kNeighbourWeights = {29, 29, 22, 16, 11, 7, 4, 2, 1, 0};
constexpr std::array<int, 10> kSupportWeights = {21, 21, 21, 21, 15, 10, 6, 3, 1, 0};

// Later-found candidates lose ties, so (weight, found order) is a strict
// order and any sort by it equals a stable sort by weight.
bool heavier(const CandidatePair& a, const CandidatePair& b)
{
    if (a.weight != b.weight) return a.weight > b.weight;
    if (a.tested != b.tested) return a.tested < b.tested;
    return a.enrolled < b.enrolled;
}

// Keeps the 800 heaviest. Once the list is full it is a heap whose top is the
// candidate that would be dropped first: the lightest, found last.
void keep_candidate(CandidateList& list, const CandidatePair& pair)
{
    auto first = list.pairs.begin();
    if (list.count < kCandidateCapacity) {
        list.pairs[static_cast<std::size_t>(list.count++)] = pair;
        if (list.count == kCandidateCapacity) std::make_heap(first, list.pairs.end(), heavier);
        return;
    }
    if (!heavier(pair, list.pairs.front())) return;
    std::pop_heap(first, list.pairs.end(), heavier);
    list.pairs.back() = pair;
    std::push_heap(first, list.pairs.end(), heavier);
}

// Bit d is set when a neighbour pair whose directions differ by d shows a
// rotation within 1 of the index (the rotation of the centre pair).
constexpr std::array<std::uint32_t, 17> kRotationMasks = [] {
    std::array<std::uint32_t, 17> masks{};
    for (int rotation = 0; rotation <= 16; ++rotation) {
        for (int d = 0; d < 32; ++d) {
            const int off = rotation - minutia_direction_difference(0, d);
            if (off > -2 && off < 2) masks[static_cast<std::size_t>(rotation)] |= 1u << d;
        }
    }
    return masks;
}();

// Branch-free on purpose: the combinations match at random, and mispredicted
// branches cost more than evaluating every condition.
int weight_of_neighbourhoods(const PreparedEntry& t, const PreparedEntry& e, int& matches)
{
    const int rotation = minutia_direction_difference(t.direction, e.direction);
    int weight = 0;
    int found = 0;
    for (std::size_t a = 0; a < kNeighbourCount; ++a) {
        const int t_ridges = t.ridge_counts[a];
        const int t_distance = t.neighbour_distances[a];
        const int t_turn = t.neighbour_turns[a];
        // The enrolled neighbour keys (type, direction) of the same type at the same rotation.
        const std::uint64_t accepted_keys =
            std::uint64_t{
                std::rotl(kRotationMasks[static_cast<std::size_t>(rotation)], t.neighbour_directions[a])}
            << (32 * t.neighbour_types[a]);
        for (std::size_t b = 0; b < kNeighbourCount; ++b) {
            const int distance_difference = std::abs(t_distance - e.neighbour_distances[b]);
            const bool match = (static_cast<unsigned>(t_ridges - e.ridge_counts[b] + 2) <= 4u) &
                               (distance_difference <= kMaxNeighbourDistanceDifference) &
                               (static_cast<unsigned>(t_turn - e.neighbour_turns[b] + 1) <= 2u) &
                               static_cast<bool>((accepted_keys >> e.neighbour_keys[b]) & 1u);
            found += match;
            weight += kNeighbourWeights[match ? static_cast<std::size_t>(distance_difference) : 9];
        }
    }
    matches = found;
    return weight;
}

}  // namespace

int neighbour_weight(int distance_difference)
{
    assert(distance_difference >= 0 && distance_difference <= kMaxNeighbourDistanceDifference);
    return kNeighbourWeights[static_cast<std::size_t>(distance_difference)];
}

int support_weight(int distance_difference)
{
    assert(distance_difference >= 0 && distance_difference <= kMaxSupportDistanceDifference);
    return kSupportWeights[static_cast<std::size_t>(distance_difference)];
}

void collect_candidate_pairs(const PreparedTemplate& tested, const PreparedTemplate& enrolled,
                             CandidateList& candidates)
{
    candidates.count = 0;
    for (int t = 0; t < tested.count; ++t) {
        const PreparedEntry& t_entry = tested[t];
        for (int e = 0; e < enrolled.count; ++e) {
            const PreparedEntry& e_entry = enrolled[e];
            if (t_entry.type != e_entry.type) continue;
            int matches = 0;
            const int weight = weight_of_neighbourhoods(t_entry, e_entry, matches);
            if (matches >= kMinimumNeighbourMatches) keep_candidate(candidates, {t, e, weight});
        }
    }
    std::sort(candidates.pairs.begin(), candidates.pairs.begin() + candidates.count, heavier);
}

void rank_by_support(const PreparedTemplate& tested, const PreparedTemplate& enrolled,
                     const CandidateList& candidates, TopPairs& top)
{
    const int rows = std::min(candidates.count, kSupportRows);
    std::array<int, kSupportRows> support{};
    for (int k = 0; k < rows; ++k) {
        const CandidatePair& row = candidates.pairs[static_cast<std::size_t>(k)];
        const PreparedEntry& ct = tested[row.tested];
        const PreparedEntry& ce = enrolled[row.enrolled];
        int total = 0;
        for (int m = 0; m < candidates.count; ++m) {
            const CandidatePair& other = candidates.pairs[static_cast<std::size_t>(m)];
            // Also skips the row itself.
            if (other.tested == row.tested || other.enrolled == row.enrolled) continue;
            const PreparedEntry& ot = tested[other.tested];
            const PreparedEntry& oe = enrolled[other.enrolled];
            if (std::abs(minutia_direction_difference(ct.direction, ot.direction) -
                         minutia_direction_difference(ce.direction, oe.direction)) >= 2)
                continue;
            const int difference =
                std::abs(entry_distance(ct.x, ct.y, ot.x, ot.y) - entry_distance(ce.x, ce.y, oe.x, oe.y));
            if (difference > kMaxSupportDistanceDifference) continue;
            total += kSupportWeights[static_cast<std::size_t>(difference)];
        }
        support[static_cast<std::size_t>(k)] = total;
    }

    // Insertion sort: stable, so equal support keeps the weight order.
    std::array<int, kSupportRows> order{};
    for (int k = 0; k < rows; ++k) {
        int slot = k;
        while (slot > 0 && support[static_cast<std::size_t>(order[static_cast<std::size_t>(slot - 1)])] <
                               support[static_cast<std::size_t>(k)]) {
            order[static_cast<std::size_t>(slot)] = order[static_cast<std::size_t>(slot - 1)];
            --slot;
        }
        order[static_cast<std::size_t>(slot)] = k;
    }
    top.count = std::min(rows, kTopPairCount);
    for (int r = 0; r < top.count; ++r) {
        const CandidatePair& pair =
            candidates.pairs[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])];
        top.pairs[static_cast<std::size_t>(r)] = {pair.tested, pair.enrolled};
    }
}

}  // namespace ridgewise
