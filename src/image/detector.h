// The minutiae detector as the preparation step calls it, and what its
// failure statuses mean to a user.
#pragma once

#include "image/prepare.h"

namespace ridgewise {

// find_minutiae behind the Detector signature.
Detector find_minutiae_detector(DetectorOptions options = {});

// The statuses of an image below the detector's smallest size.
bool is_image_too_small_status(int status);
// The statuses of memory that could not be had.
bool is_out_of_memory_status(int status);

}  // namespace ridgewise
