// Enrolled templates held in memory for 1:N identification: each template's
// prepared entries are computed once and kept back to back, only as many as
// the template has, and one probe is scored against all of them on every core.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "match/prepared_template.h"

namespace ridgewise {

struct RankedScore {
    std::size_t index;  // into the gallery
    int score;

    bool operator==(const RankedScore&) const = default;
};

class PreparedGallery {
  public:
    PreparedGallery();

    // Adds the template under `id`; false, adding nothing, when it breaks the
    // template invariants.
    bool add(std::string id, const NeighbourTemplate& store);

    std::size_t size() const { return ids_.size(); }
    const std::string& id(std::size_t index) const { return ids_[index]; }

    // The match score of `probe`, as the tested print, against every template
    // in the order added. `threads` 0 uses every core; the scores do not
    // depend on it.
    std::vector<int> score_all(const PreparedTemplate& probe, unsigned threads = 0) const;

  private:
    // Copies template `index` into `out`, the form the matcher reads.
    void load(std::size_t index, PreparedTemplate& out) const;
    void score_range(const PreparedTemplate& probe, std::size_t begin, std::size_t end, std::span<int> scores,
                     PreparedTemplate& scratch) const;

    std::vector<std::string> ids_;
    std::vector<PreparedEntry> entries_;
    std::vector<std::size_t> starts_;  // template i is entries_[starts_[i], starts_[i + 1])
    std::unique_ptr<PreparedTemplate> scratch_;
};

// Indices by score, best first; equal scores keep the gallery order.
std::vector<RankedScore> rank_scores(std::span<const int> scores);

}  // namespace ridgewise
