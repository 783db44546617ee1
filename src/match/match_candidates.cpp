/*
 * Finds candidate pairs for the first two matching stages. Each tested minutia is paired with each
 * enrolled minutia of the same type, and their eight neighbour slots are compared all at once with
 * 16-bit vector arithmetic. A pair with at least four matching slot combinations goes into an
 * 800-entry list that is a heap while full, and the list is then sorted heaviest first.
 * rank_by_support must run after collect_candidate_pairs, because it reads that order: it scores
 * the first rows by how many other candidates agree with each in relative direction and distance,
 * and keeps the best in a stable order.
 */
#include "match/match_candidates.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ridgewise {
namespace {

// Both limits are inclusive and index the 9-entry weight tables, so a difference of 8 is the last
// one that still weighs anything.
constexpr int kMaxNeighbourDistanceDifference = 8;
constexpr int kMaxSupportDistanceDifference = 8;

// By distance difference 0..8.
constexpr std::array<int, 9> kNeighbourWeights = {29, 29, 22, 16, 11, 7, 4, 2, 1};
// Support falls off more slowly than neighbour weight: differences 0..3 all give the full 21,
// while 5 gives 10.
constexpr std::array<int, 9> kSupportWeights = {21, 21, 21, 21, 15, 10, 6, 3, 1};

// Later-found candidates lose ties, so (weight, found order) is a strict
// order and any sort by it equals a stable sort by weight.
bool heavier(const CandidatePair& a, const CandidatePair& b)
{
    if (a.weight != b.weight) return a.weight > b.weight;
    // collect_candidate_pairs finds pairs in ascending tested, then enrolled index, and each
    // (tested, enrolled) pair occurs only once, so comparing the indexes reproduces the finding
    // order.
    if (a.tested != b.tested) return a.tested < b.tested;
    return a.enrolled < b.enrolled;
}

// Keeps the 800 heaviest. Once the list is full it is a heap whose top is the
// candidate that would be dropped first: the lightest, found last.
void keep_candidate(CandidateList& list, const CandidatePair& pair)
{
    auto first = list.pairs.begin();
    // Until the list is full, pairs are appended in finding order. At the 800th, make_heap with
    // heavier as the "less" puts the lightest pair at the front.
    if (list.count < kCandidateCapacity) {
        list.pairs[static_cast<std::size_t>(list.count++)] = pair;
        if (list.count == kCandidateCapacity) std::make_heap(first, list.pairs.end(), heavier);
        return;
    }
    // A pair that is not strictly heavier than the current lightest is dropped. Because it was
    // found later, it also loses a tie of equal weight, so it never displaces anything.
    if (!heavier(pair, list.pairs.front())) return;
    // pop_heap moves the lightest pair to the back, where the new pair overwrites it before
    // push_heap restores the heap.
    std::pop_heap(first, list.pairs.end(), heavier);
    list.pairs.back() = pair;
    std::push_heap(first, list.pairs.end(), heavier);
}

// The 8 neighbour slots of an entry side by side, 16 bits each; the compiler
// turns the arithmetic on them into vector instructions. Subtraction wraps
// (unsigned), comparisons read the difference as signed.
using Slots = std::uint16_t __attribute__((vector_size(16)));
using Differences = std::int16_t __attribute__((vector_size(16)));

// memcpy is the defined way to reinterpret the 16 bytes of the eight 16-bit values as one vector.
Slots load_slots(const std::array<std::uint16_t, kNeighbourCount>& values)
{
    Slots slots;
    std::memcpy(&slots, values.data(), sizeof slots);
    return slots;
}

Differences difference(std::uint16_t tested, Slots enrolled)
{
    // Adding the scalar to a zero vector copies it into all 8 lanes before the subtraction. For
    // example, tested 3 against enrolled 5 gives 65534 unsigned, which reads as -2 signed.
    return reinterpret_cast<Differences>(static_cast<Slots>(Slots{} + tested) - enrolled);
}

Differences absolute(Differences d)
{
    // Lane-wise select: negative lanes are negated and the others are kept.
    return d < 0 ? -d : d;
}

// Each tested slot against the 8 enrolled slots at once; a combination matches
// rarely, so the weights are added up only for the slots that do.
int weight_of_neighbourhoods(const PreparedEntry& t, const PreparedEntry& e, int& matches)
{
    // The rotation between the two centre minutiae; each neighbour's own direction difference must
    // equal it within 1.
    const auto rotation = static_cast<std::int16_t>(minutia_direction_difference(t.direction, e.direction));
    const Slots e_ridges = load_slots(e.compact.ridge_counts);
    const Slots e_distances = load_slots(e.compact.distances);
    const Slots e_turns = load_slots(e.compact.turns);
    const Slots e_directions = load_slots(e.compact.directions);
    const Slots e_types = load_slots(e.compact.types);
    int weight = 0;
    int found = 0;
    for (std::size_t a = 0; a < kNeighbourCount; ++a) {
        const Differences ridges = difference(t.compact.ridge_counts[a], e_ridges);
        // Not made absolute: a wrapped difference of 2^15 has no positive form.
        const Differences distances = difference(t.compact.distances[a], e_distances);
        const Differences turns = difference(t.compact.turns[a], e_turns);
        const Differences gap = absolute(difference(t.compact.directions[a], e_directions));
        // Directions lie on a circle of 32, so a gap above 16 is folded back. For example,
        // neighbour directions 30 and 2 give gap 28 and a circular difference of 4, which must
        // then be within 1 of the rotation.
        const Differences rotations = (gap > 16 ? 32 - gap : gap) - rotation;
        // Each vector comparison yields -1 in lanes where it holds and 0 elsewhere, so the AND is
        // non-zero only in lanes where ridge count (within 2), distance (within 8), turn (within
        // 1), type and rotation (within 1) all agree.
        const Differences match =
            (ridges <= 2) & (ridges >= -2) & (distances <= kMaxNeighbourDistanceDifference) &
            (distances >= -kMaxNeighbourDistanceDifference) & (turns <= 1) & (turns >= -1) &
            (difference(t.compact.types[a], e_types) == 0) & (rotations <= 1) & (rotations >= -1);
        // The two 64-bit halves of the mask let a tested slot with no matching lane be skipped
        // with one test.
        std::uint64_t words[2];
        std::memcpy(words, &match, sizeof words);
        if ((words[0] | words[1]) == 0) continue;
        for (std::size_t b = 0; b < kNeighbourCount; ++b) {
            if (match[b] == 0) continue;
            ++found;
            // The weight comes from the absolute distance difference, which the mask already
            // limits to 0..8. For example, a difference of -3 adds 16.
            weight += kNeighbourWeights[static_cast<std::size_t>(std::abs(distances[b]))];
        }
    }
    // Counts (tested slot, enrolled slot) combinations, so one tested slot matching three enrolled
    // slots counts three times.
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
    // Resetting the count lets a list be reused across matches.
    candidates.count = 0;
    for (int t = 0; t < tested.count; ++t) {
        const PreparedEntry& t_entry = tested[t];
        for (int e = 0; e < enrolled.count; ++e) {
            const PreparedEntry& e_entry = enrolled[e];
            // Minutiae of different types are never paired.
            if (t_entry.type != e_entry.type) continue;
            int matches = 0;
            const int weight = weight_of_neighbourhoods(t_entry, e_entry, matches);
            if (matches >= kMinimumNeighbourMatches) keep_candidate(candidates, {t, e, weight});
        }
    }
    // The heap scrambled the order, so sorting restores it. Since heavier is a strict order, the
    // result equals a stable sort by weight.
    std::sort(candidates.pairs.begin(), candidates.pairs.begin() + candidates.count, heavier);
}

void rank_by_support(const PreparedTemplate& tested, const PreparedTemplate& enrolled,
                     const CandidateList& candidates, TopPairs& top)
{
    // Only the first min(count, 50) rows are scored, but each of them is checked against every
    // candidate in the list.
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
            // The two pairs must turn by the same amount, within 1, relative to each other in both
            // templates.
            if (std::abs(minutia_direction_difference(ct.direction, ot.direction) -
                         minutia_direction_difference(ce.direction, oe.direction)) >= 2)
                continue;
            const int difference =
                std::abs(entry_distance(ct.x, ct.y, ot.x, ot.y) - entry_distance(ce.x, ce.y, oe.x, oe.y));
            if (difference > kMaxSupportDistanceDifference) continue;
            // For example, distances of 40 and 35 give a difference of 5, which adds a support of
            // 10.
            total += kSupportWeights[static_cast<std::size_t>(difference)];
        }
        support[static_cast<std::size_t>(k)] = total;
    }

    // Insertion sort: stable, so equal support keeps the weight order.
    std::array<int, kSupportRows> order{};
    // order ends up holding row indexes by descending support. A row moves up only past strictly
    // smaller support, so with supports [30, 40, 30] the order is [1, 0, 2].
    for (int k = 0; k < rows; ++k) {
        int slot = k;
        while (slot > 0 && support[static_cast<std::size_t>(order[static_cast<std::size_t>(slot - 1)])] <
                               support[static_cast<std::size_t>(k)]) {
            order[static_cast<std::size_t>(slot)] = order[static_cast<std::size_t>(slot - 1)];
            --slot;
        }
        order[static_cast<std::size_t>(slot)] = k;
    }
    // Fewer than 15 when fewer than 15 rows were scored.
    top.count = std::min(rows, kTopPairCount);
    for (int r = 0; r < top.count; ++r) {
        const CandidatePair& pair =
            candidates.pairs[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])];
        top.pairs[static_cast<std::size_t>(r)] = {pair.tested, pair.enrolled};
    }
}

}  // namespace ridgewise
