/*
 * Records which pairs give the neighbour matcher its score. It runs the same stages in the same
 * order as match_templates and records the anchor couple and each accepted group seed on the way.
 * The large lists are allocated on the heap, not the stack.
 */
#include "match/match_pairs.h"

#include <memory>

#include "match/match_candidates.h"
#include "match/match_score.h"

namespace ridgewise {

NeighbourMatch match_with_pairs(const PreparedTemplate& tested, const PreparedTemplate& enrolled)
{
    // The stages and their order are match_templates' own; only the pairs
    // they settle on are kept on the way.
    NeighbourMatch match;
    // CandidateList holds 800 pairs, so it is allocated on the heap.
    auto candidates = std::make_unique<CandidateList>();
    collect_candidate_pairs(tested, enrolled, *candidates);
    TopPairs top;
    rank_by_support(tested, enrolled, *candidates, top);
    AnchorCouple anchor{};
    // Without a couple the result has score 0 and no pairs, the same score match_templates gives.
    if (!find_anchor_couple(tested, enrolled, top, anchor)) return match;
    match.pairs.push_back({anchor.first.tested, anchor.first.enrolled, PairRole::anchor});
    match.pairs.push_back({anchor.second.tested, anchor.second.enrolled, PairRole::anchor});
    auto aligned = std::make_unique<AlignedList>();
    collect_aligned_pairs(tested, enrolled, anchor, *aligned);
    auto seeds = std::make_unique<AlignedList>();
    // count_groups writes exactly one seed per group it counts, so the pairs after the two anchors
    // number the same as the score.
    match.score = count_groups(tested, enrolled, *aligned, seeds.get());
    for (int i = 0; i < seeds->count; ++i) {
        const MatchedPair& seed = seeds->pairs[static_cast<std::size_t>(i)];
        match.pairs.push_back({seed.tested, seed.enrolled, PairRole::group});
    }
    return match;
}

NeighbourMatch match_with_pairs(const NeighbourTemplate& tested, const NeighbourTemplate& enrolled)
{
    auto prepared_tested = std::make_unique<PreparedTemplate>();
    auto prepared_enrolled = std::make_unique<PreparedTemplate>();
    // Fails if either template is invalid; no stage runs in that case.
    if (prepare_template(tested, *prepared_tested) != 0 ||
        prepare_template(enrolled, *prepared_enrolled) != 0)
        return {kInvalidTemplate, {}};
    return match_with_pairs(*prepared_tested, *prepared_enrolled);
}

}  // namespace ridgewise
