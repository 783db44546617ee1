// The pre-selection index: for every triangle key, the gallery templates
// that hold a triangle with that key, in gallery order. A probe's triangles
// vote for the templates they meet; the templates with the most votes are the
// ones worth a full comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "search/triplet_keys.h"

namespace ridgewise {

// How many templates a gallery holds and how many of their triangles hold
// each key: what a meeting on a key weighs (key_weight). The shards of one
// gallery vote with the whole gallery's counts, the sum of theirs, so that they
// rank as it would.
struct KeyCounts {
    std::uint64_t templates = 0;
    std::vector<std::uint32_t> postings;  // per key; empty when no template has a triangle

    void add(const KeyCounts& other);
};

class TripletIndex {
  public:
    // Templates one index can hold: postings keep a triangle's orientation beside the template.
    static constexpr std::size_t kMaxTemplates = std::size_t{1} << 26;

    // `minutiae_of(i, out)` fills `out` with the minutiae of template i, for
    // i in [0, size). `threads` 0 uses every core; the index does not depend on it.
    using MinutiaeSource = std::function<void(std::size_t index, std::vector<KeyMinutia>& out)>;
    void build(std::size_t size, const MinutiaeSource& minutiae_of, unsigned threads = 0);

    std::size_t size() const { return size_; }
    std::size_t postings() const { return postings_.size(); }
    std::size_t memory_bytes() const;

    // Per template, the most probe triangles that meet one of its triangles at
    // one turn between the prints (a probe triangle meeting two of them counts
    // twice), each meeting weighted by the rarity of its key (key_weight) in
    // `whole` (this index's own counts when null): triangles are counted per
    // sixteenth of a turn, and the best two neighbouring sixteenths count,
    // after the transformation clustering of Germain, Califano & Colville (1997).
    //
    // Returned as a share: that count over one more than the template's own
    // triangles, since a template with more triangles meets more of the
    // probe's by chance.
    std::vector<double> votes(std::span<const KeyMinutia> probe, unsigned threads = 0,
                              const KeyCounts* whole = nullptr) const;

    KeyCounts key_counts() const;

    // Calls `visit` with the size and every array, always in the same order,
    // to store the index or to load it back (search_cache).
    template <typename Visit>
    void visit_parts(Visit&& visit)
    {
        visit(size_), visit(starts_), visit(postings_), visit(triangles_);
    }

    // After visit_parts has loaded the parts from elsewhere: whether they form
    // an index build() could have made, so that no vote reads out of bounds.
    bool is_consistent() const;

  private:
    std::uint64_t size_ = 0;
    std::vector<std::uint32_t> starts_;     // key k: postings_[starts_[k], starts_[k + 1])
    std::vector<std::uint32_t> postings_;   // template index << 6 | the triangle's orientation
    std::vector<std::uint32_t> triangles_;  // per template
};

// What a meeting on a key counts for, in quarters of a bit: its inverse
// document frequency, as text retrieval weighs words (and Sivic & Zisserman,
// "Video Google", ICCV 2003, visual words), so that a key common to many
// templates, such as the small triangles every print holds, says less than a
// rare one. `postings`: the triangles of the gallery's `templates` that hold the key.
std::uint16_t key_weight(std::uint64_t templates, std::uint64_t postings);

// Indexes of the `limit` templates with the most votes, fewer votes after
// more, equal votes in gallery order; all of them, in gallery order, when
// `limit` is at least the gallery's size.
std::vector<std::size_t> best_voted(std::span<const double> votes, std::size_t limit);

}  // namespace ridgewise
