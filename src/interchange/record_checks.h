// Range checks the reader and the writer share. Each returns an empty string
// or what is wrong, as a phrase for a sentence; views and minutiae count from 1.
#pragma once

#include <cstddef>
#include <string>

#include "interchange/minutiae_record.h"

namespace ridgewise {

std::string image_problem(long long width, long long height, long long x_resolution, long long y_resolution);

// Position, view number, impression type and quality of view `view` (from 1).
std::string view_header_problem(const FingerView& view, std::size_t view_index);

// A minutia read or about to be written, in whole pixels and format codes.
std::string minutia_problem(std::size_t view_index, std::size_t minutia_index, int x, int y, int type,
                            int angle_code, int quality, const MinutiaeRecord& record);

// An area of a view's extended data: ridge counts must parse and name minutiae of the view.
std::string area_problem(const ExtendedDataArea& area, std::size_t view_index, std::size_t minutiae);

}  // namespace ridgewise
