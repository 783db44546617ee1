// Decoders for the image files accepted beside the 8-bit bitmap. Each turns
// the whole file's bytes into a grey picture, or says what it cannot read;
// none allocates before the picture size has passed check_picture_size.
#pragma once

#include "image/grey_picture.h"

#include <cstdint>
#include <span>

namespace ridgewise {

// Windows bitmaps: 1, 4 and 8 bit palettes, 16, 24 and 32 bit colour (with or
// without bit-field masks), bottom-up or top-down rows.
Decoded decode_bmp(std::span<const std::uint8_t> file, GreyPicture& picture);

// PNG of any colour type and depth; alpha is ignored, 16-bit samples are rounded to 8.
Decoded decode_png(std::span<const std::uint8_t> file, GreyPicture& picture);

// TIFF, first page, anything libtiff can turn into RGBA; alpha is ignored.
Decoded decode_tiff(std::span<const std::uint8_t> file, GreyPicture& picture);

// Netpbm grey and colour maps: P2, P5 (PGM) and P3, P6 (PPM), any maxval.
Decoded decode_netpbm(std::span<const std::uint8_t> file, GreyPicture& picture);

}  // namespace ridgewise
