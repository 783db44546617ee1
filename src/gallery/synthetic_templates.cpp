/*
 * Builds repeatable test templates: a finger's minutiae come from a generator seeded by the finger
 * alone, while captures other than 0 shift them all by one offset, jitter each by up to 2 pixels
 * and drop about one in ten, using a generator seeded by finger and capture. Every finger's
 * minutiae are paired with one shared ring image.
 */
#include "gallery/synthetic_templates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "detect/records.h"

namespace ridgewise {
namespace {

constexpr int kSide = kSyntheticImageSide;

// Concentric ridges 9 pixels apart; every finger shares them.
const std::vector<std::uint8_t>& ring_image()
{
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide) * kSide, 255);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // A pixel is ridge (0) where its distance from (140, 130) lies in the first 4 of
                // each 9-pixel period: distance 13 gives 4, not ridge; 20 gives 2, ridge.
                if (std::fmod(std::hypot(x - 140.0, y - 130.0), 9.0) < 4.0)
                    pixels[static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)] = 0;
            }
        }
        return pixels;
    }();
    return image;
}

}  // namespace

StoredTemplate make_synthetic_template(unsigned finger, unsigned capture)
{
    std::mt19937 minutiae(finger * 2654435761u + 1u);
    std::mt19937 noise(finger * 40503u + capture * 2246822519u + 7u);
    std::uniform_int_distribution<int> coordinate(20, kSide - 21), direction(0, 31), type(0, 1);
    std::uniform_int_distribution<int> count(35, 75), shift(-8, 8), shake(-2, 2), chance(0, 9);
    // Capture 0 is the unshifted reference; other captures draw one offset of -8 to 8 per axis for
    // all their minutiae.
    const int dx = capture == 0 ? 0 : shift(noise);
    const int dy = capture == 0 ? 0 : shift(noise);
    MinutiaList list;
    list.create();
    const int n = count(minutiae);
    for (int i = 0; i < n; ++i) {
        Minutia m;
        m.x = coordinate(minutiae);
        m.y = coordinate(minutiae);
        m.direction = direction(minutiae);
        m.type = type(minutiae);
        if (capture != 0) {
            // A dropped minutia has already taken its draws from the minutiae generator, so the
            // minutiae after it still match across captures.
            if (chance(noise) == 0) continue;
            m.x = std::clamp(m.x + dx + shake(noise), 0, kSide - 1);
            m.y = std::clamp(m.y + dy + shake(noise), 0, kSide - 1);
        }
        m.edge_x = m.x;
        m.edge_y = m.y;
        list.append(m);
    }
    TestedStore store;
    build_tested_template(list, ring_image(), kSide, kSide, store);
    StoredTemplate stored;
    stored.store = store;
    stored.width = kSide;
    stored.height = kSide;
    return stored;
}

}  // namespace ridgewise
