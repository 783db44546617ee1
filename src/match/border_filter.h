// Drops ridge endings that stop at the edge of the print rather than inside it.
#pragma once

#include <cstdint>
#include <span>

#include "detect/records.h"

namespace ridgewise {

// Removes every ridge ending (type 1) that has no ridge pixel beyond it in one of
// the four axis directions; bifurcations always stay and the survivors keep their
// order. `image` is the binarized image (0 ridge, any other value background),
// `width` x `height` bytes, row-major; every minutia's feature point must lie
// inside it.
void filter_border_minutiae(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height);

}  // namespace ridgewise
