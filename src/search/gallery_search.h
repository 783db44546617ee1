// 1:N identification over one gallery or many shards of one. A shard's search
// takes and returns plain values, so that shards can be searched in other
// processes or on other machines; merging their answers gives exactly the
// answer of one gallery holding every template.
//
// Pre-selection: the probe's triangles vote through the index, the
// `candidate_limit` templates with the most votes (equal votes: ids in byte
// order) are fully compared, and those are ranked by score (equal scores: ids
// in byte order). Exhaustive: every template is compared and ranked alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "search/full_comparison.h"
#include "search/packed_gallery.h"
#include "search/triplet_index.h"

namespace ridgewise {

struct SearchOptions {
    std::size_t top = 10;  // hits to answer, 0 for all compared
    bool exhaustive = false;
    std::size_t candidate_limit = 0;  // templates fully compared, over every shard together
    unsigned threads = 0;             // 0: every core
    // For one shard of several: the key counts of the whole gallery (every
    // shard's summed), so that the shard votes as the whole gallery would.
    const KeyCounts* key_counts = nullptr;
};

struct SearchHit {
    std::string id;
    double score = 0;
    double votes = 0;  // the index's vote share, 0 when exhaustive

    bool operator==(const SearchHit&) const = default;
};

struct SearchAnswer {
    std::vector<SearchHit> hits;  // best first
    std::size_t enrolled = 0;     // templates searched
    std::size_t compared = 0;     // templates fully compared

    bool operator==(const SearchAnswer&) const = default;
};

// How many templates to compare fully in a gallery of `size`: all of a small
// one, a small share of a large one.
std::size_t default_candidate_limit(std::size_t size);

// One shard's part. `index` is the shard's triplet index (unused when
// exhaustive). The answer holds every candidate compared when pre-selecting,
// the best `top` when exhaustive: merge_answers makes the final answer.
SearchAnswer search_shard(const PackedGallery& gallery, const TripletIndex& index, const SearchProbe& probe,
                          const SearchOptions& options);

// The answer of one gallery holding every shard's templates, from the shards'
// answers to the same probe and options.
SearchAnswer merge_answers(std::span<const SearchAnswer> shards, const SearchOptions& options);

}  // namespace ridgewise
