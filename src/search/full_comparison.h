// The full comparison of a probe with chosen gallery templates, on every core.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "search/packed_gallery.h"

namespace ridgewise {

// What a search compares: the probe's templates; the elastic matcher reads
// `elastic`, the neighbour matcher `neighbour`.
struct SearchProbe {
    NeighbourTemplate neighbour;
    std::optional<ElasticTemplate> elastic;
};

// The score of `probe`, as the tested print, against each template at
// `indexes` with the gallery's matcher: scores[k] belongs to indexes[k].
// `threads` 0 uses every core; the scores do not depend on it. Throws
// std::invalid_argument for a probe the matcher cannot read.
std::vector<double> compare_candidates(const PackedGallery& gallery, const SearchProbe& probe,
                                       std::span<const std::size_t> indexes, unsigned threads = 0);

}  // namespace ridgewise
