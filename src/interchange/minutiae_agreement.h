// How far two extractors agree on one print: the share of one's minutiae that
// the other found too, near the same place with a similar direction.
#pragma once

#include <cstddef>

#include "elastic/elastic_template.h"

namespace ridgewise {

struct AgreementCounts {
    std::size_t minutiae = 0;  // of the reference
    std::size_t found = 0;     // with a minutia of the other near, in a similar direction
    std::size_t opposite = 0;  // not found, but with one near pointing the opposite way
    AgreementCounts& operator+=(const AgreementCounts& more);
};

// Each minutia of `reference` is found when `other` has a minutia within
// `distance` pixels whose direction differs by at most `angle` radians; the
// opposite count tells a disagreement on which way directions point.
AgreementCounts minutiae_agreement(const ElasticTemplate& reference, const ElasticTemplate& other,
                                   double distance, double angle);

}  // namespace ridgewise
