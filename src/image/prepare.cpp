#include "image/prepare.h"

#include <algorithm>
#include <cassert>

#include "image/smoothing.h"

namespace ridgewise {

void smooth_image(ImageRecord& record)
{
    smooth_pixels(record.pixels, record.scratch, record.width, record.height, record.file_height);
}

int prepare_and_detect(ImageRecord& record, std::vector<std::uint8_t>& detector_input,
                       std::unique_ptr<DetectorOutput>& outputs, const Detector& detect)
{
    // Whatever happens below, no earlier run's minutiae may outlive the
    // image they came from.
    outputs.reset();
    smooth_image(record);
    // Every load already rounds the width up to a multiple of 4; a record
    // that did not would have too small a pixel buffer to widen.
    assert(record.width % 4 == 0);

    const auto size = static_cast<std::size_t>(record.width) * static_cast<std::size_t>(record.height);
    detector_input.assign(record.pixels.begin(), record.pixels.begin() + static_cast<std::ptrdiff_t>(size));

    auto fresh = std::make_unique<DetectorOutput>();
    int status = detect(*fresh, detector_input, record.width, record.height);
    if (status == 0 &&
        (fresh->bw != record.width || fresh->bh != record.height || fresh->binarized.size() < size)) {
        status = kBinarySizeMismatch;
    }
    if (status != 0) return status;
    std::copy_n(fresh->binarized.begin(), size, record.pixels.begin());
    outputs = std::move(fresh);
    return 0;
}

}  // namespace ridgewise
