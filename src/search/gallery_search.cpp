/*
 * Runs one shard's search and merges the shards' answers. search_shard chooses the templates to
 * compare: all of them when exhaustive, otherwise the best voted by the triplet index. It scores
 * them with compare_candidates and ranks them by score, breaking ties on gallery index.
 * merge_answers pools every shard's hits, keeps the candidate_limit best voted when pre-selecting,
 * then keeps the top best scored, breaking ties on id in both steps.
 */
#include "search/gallery_search.h"

#include <algorithm>
#include <numeric>

namespace ridgewise {
namespace {

// Galleries up to this size are compared whole; beyond it, one template in kShare.
constexpr std::size_t kLeastCandidates = 256;
constexpr std::size_t kShare = 128;

// Higher score first; equal scores go to the smaller id, so the merged order does not depend on
// how the templates were split into shards.
bool better_score(const SearchHit& a, const SearchHit& b)
{
    return a.score != b.score ? a.score > b.score : a.id < b.id;
}

bool more_votes(const SearchHit& a, const SearchHit& b)
{
    return a.votes != b.votes ? a.votes > b.votes : a.id < b.id;
}

// Keeps the best `count` of `hits` by `better`, best first.
template <typename Better>
void keep_best(std::vector<SearchHit>& hits, std::size_t count, Better better)
{
    // Asking for more than there are keeps them all: 10 of 3 hits keeps 3.
    count = std::min(count, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(count), hits.end(), better);
    hits.resize(count);
}

std::vector<KeyMinutia> probe_minutiae(const SearchProbe& probe, MatcherKind matcher)
{
    std::vector<KeyMinutia> minutiae;
    if (matcher == MatcherKind::neighbour) {
        append_key_minutiae(probe.neighbour, minutiae);
    } else if (probe.elastic) {
        append_key_minutiae(*probe.elastic, minutiae);
    }
    return minutiae;
}

}  // namespace

std::size_t default_candidate_limit(std::size_t size)
{
    // All of a gallery of up to 256 templates, otherwise the larger of 256 and one in 128: a size
    // of 10000 gives 256, and 100000 gives 781.
    return std::min(size, std::max(kLeastCandidates, size / kShare));
}

SearchAnswer search_shard(const PackedGallery& gallery, const TripletIndex& index, const SearchProbe& probe,
                          const SearchOptions& options)
{
    std::vector<std::size_t> chosen;
    std::vector<double> votes;
    if (options.exhaustive) {
        chosen.resize(gallery.size());
        std::iota(chosen.begin(), chosen.end(), std::size_t{0});
    } else {
        // votes is indexed by gallery position and stays empty when exhaustive, so those hits
        // carry 0 votes.
        votes = index.votes(probe_minutiae(probe, gallery.matcher()), options.threads, options.key_counts);
        chosen = best_voted(votes, options.candidate_limit);
    }
    const std::vector<double> scores = compare_candidates(gallery, probe, chosen, options.threads);

    // Ranked on indexes first: gallery order is id order, and ids are copied only for the hits kept.
    std::vector<std::size_t> order(chosen.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto better = [&](std::size_t a, std::size_t b) {
        // Ties fall to the smaller gallery index, which agrees with better_score's tie on id.
        return scores[a] != scores[b] ? scores[a] > scores[b] : chosen[a] < chosen[b];
    };
    // Only an exhaustive search cuts to `top` here. A pre-selecting shard keeps every candidate,
    // since merge_answers first re-cuts all shards' hits by votes. A top of 0 keeps all.
    const std::size_t kept =
        options.exhaustive && options.top != 0 ? std::min(options.top, order.size()) : order.size();
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(), better);

    SearchAnswer answer;
    answer.enrolled = gallery.size();
    answer.compared = chosen.size();
    answer.hits.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) {
        const std::size_t i = chosen[order[k]];
        // votes is read at gallery index i, not at rank k.
        answer.hits.push_back({std::string(gallery.id(i)), scores[order[k]], votes.empty() ? 0 : votes[i]});
    }
    return answer;
}

SearchAnswer merge_answers(std::span<const SearchAnswer> shards, const SearchOptions& options)
{
    SearchAnswer merged;
    for (const SearchAnswer& shard : shards) {
        // The counts add up across shards.
        merged.enrolled += shard.enrolled;
        merged.compared += shard.compared;
        merged.hits.insert(merged.hits.end(), shard.hits.begin(), shard.hits.end());
    }
    // Each shard compared its own best voted; together they hold the whole gallery's best voted.
    if (!options.exhaustive) keep_best(merged.hits, options.candidate_limit, more_votes);
    // A top of 0 keeps every hit, only sorted.
    keep_best(merged.hits, options.top == 0 ? merged.hits.size() : options.top, better_score);
    return merged;
}

}  // namespace ridgewise
