// Galleries of synthetic templates for scale tests: no images, so a million
// fingers take minutes rather than days.
#pragma once

#include <cstddef>
#include <string>

#include "gallery/template_file.h"

namespace ridgewise {

class Gallery;

// The id of synthetic finger `finger`: zero-padded, so that byte order is number order.
std::string synthetic_id(unsigned finger);

// make_synthetic_template with an elastic part of the same minutiae (no ridge
// flow), as enrolment keeps both.
StoredTemplate make_synthetic_stored(unsigned finger, unsigned capture = 0);

// Adds capture 0 of fingers first .. first + count - 1 under their synthetic
// ids, in one transaction: all or, when one is already there (GalleryError
// naming it) or anything fails, none. `threads` 0 uses every core.
void fill_synthetic(Gallery& gallery, unsigned first, unsigned count, unsigned threads = 0);

}  // namespace ridgewise
