// The finger minutiae record of a print that went through Enroll.
#pragma once

#include <optional>

#include "image/bitmap.h"
#include "interchange/minutiae_record.h"

namespace ridgewise {

struct DetectorOutput;

struct Resolution {
    int x = kDefaultPixelsPerCm;  // pixels per cm
    int y = kDefaultPixelsPerCm;
};

// The resolution the bitmap's header states, when it states one.
std::optional<Resolution> stated_resolution(const ImageRecord& image);

// One view of the minutiae the border filter kept in `outputs` (the detector
// run on `image`), with the elastic template's positions, fine directions and
// qualities, in the picture's own size: a minutia in the columns that pad
// rows to 4 bytes lies outside the picture and is left out. Resolution: `dpi`
// when given, else what the bitmap states, else 500 dpi.
MinutiaeRecord record_of_print(const ImageRecord& image, const DetectorOutput& outputs, RecordFormat format,
                               std::optional<double> dpi);

}  // namespace ridgewise
