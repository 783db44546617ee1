// Minutiae as the elastic matcher and the interchange formats see them: every
// minutia the border filter keeps, in the screen convention of ISO/IEC 19794-2
// (origin top-left, y downward), with a direction finer than the neighbour
// template's 32 steps and a quality.
#pragma once

#include <cstdint>
#include <vector>

namespace ridgewise {

enum class MinutiaKind : std::uint8_t { other = 0, ending = 1, bifurcation = 2 };

struct ElasticMinutia {
    float x = 0;          // pixels from the left edge
    float y = 0;          // pixels from the top edge, downward
    float direction = 0;  // radians in [0, 2 pi), counter-clockwise from +x as seen on screen
    MinutiaKind kind = MinutiaKind::other;
    std::uint8_t quality = 0;  // 0..100, from the block maps around the minutia

    bool operator==(const ElasticMinutia&) const = default;
};

struct ElasticTemplate {
    int width = 0;   // image size in pixels
    int height = 0;
    std::vector<ElasticMinutia> minutiae;

    bool operator==(const ElasticTemplate&) const = default;
};

}  // namespace ridgewise
