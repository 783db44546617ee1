// Writing a top-down RGB picture as PNG or as a 24-bit bitmap, chosen by the
// file name's extension.
#pragma once

#include <filesystem>
#include <string>

#include "workflow/overlay_raster.h"

namespace ridgewise::cli {

// Empty on success, otherwise a message naming the path.
std::string write_rgb_image(const std::filesystem::path& path, const RgbImage& image);

}  // namespace ridgewise::cli
