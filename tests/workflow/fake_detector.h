// A stand-in detector for session and pipeline tests that need no real
// minutiae, only a template that depends on the image alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/prepare.h"

namespace ridgewise::testing {

// Stands in for the detector: a threshold for the binarized image and 40
// minutiae placed by a generator seeded from the image, so that one image
// always gives the same template and different images different ones.
inline int fake_detect(DetectorOutput& out, std::span<const std::uint8_t> image, int width, int height)
{
    if (width < 8 || height < 8) return -80;
    std::uint32_t seed = 17;
    for (std::uint8_t v : image) seed = seed * 31 + v;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    out.binarized.resize(image.size());
    for (std::size_t i = 0; i < image.size(); ++i) out.binarized[i] = image[i] < 128 ? 0 : 255;
    out.bw = width;
    out.bh = height;
    out.minutiae.create();
    for (int i = 0; i < 40; ++i) {
        Minutia m;
        m.x = 12 + next(width - 24);
        m.y = 12 + next(height - 24);
        m.edge_x = m.x;
        m.edge_y = m.y - 1;
        m.direction = next(32);
        m.type = next(2);
        out.minutiae.append(m);
    }
    return 0;
}

}  // namespace ridgewise::testing
