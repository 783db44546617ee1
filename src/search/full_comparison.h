// The full comparison of a probe with chosen gallery templates, on every core.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "search/packed_gallery.h"

namespace ridgewise {

// What a search compares: the probe's template.
struct SearchProbe {
    NeighbourTemplate neighbour;
};

// The score of `probe`, as the tested print, against each template at
// `indexes`: scores[k] belongs to indexes[k]. `threads` 0 uses every core; the
// scores do not depend on it. Throws std::invalid_argument for a probe that
// breaks the template invariants.
std::vector<double> compare_candidates(const PackedGallery& gallery, const SearchProbe& probe,
                                       std::span<const std::size_t> indexes, unsigned threads = 0);

}  // namespace ridgewise
