// Index keys of minutia triplets for pre-selection, after the triangle
// features of Germain, Califano & Colville, "Fingerprint matching using
// transformation parameter clustering" (IEEE CSE 4(4), 1997) and Bhanu & Tan,
// "Fingerprint indexing based on novel features of minutiae triplets" (IEEE
// PAMI 25(5), 2003). Each minutia forms triangles with pairs of its nearest
// neighbours; a triangle's key holds what neither a shift nor a rotation of
// the print changes: its three sides, its handedness and the direction of each
// minutia against the side leaving it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ridgewise {

// A minutia as the index sees it: pixels, y downward, direction in radians
// counter-clockwise from +x as seen on screen.
struct KeyMinutia {
    float x = 0;
    float y = 0;
    float direction = 0;
};

// A triangle's key and its orientation: the direction of its longest side in
// 64ths of a turn. The key does not change when the print turns; the
// orientation turns with it, so the orientations of two matching triangles
// tell the turn between the prints.
struct TripletKey {
    std::uint32_t key = 0;
    std::uint8_t orientation = 0;

    auto operator<=>(const TripletKey&) const = default;
};
constexpr int kOrientationSteps = 64;

// Keys have 22 bits: three side bins of 4 bits, the handedness, three angle bins of 3 bits.
constexpr int kTripletKeyBits = 22;
constexpr std::uint32_t kTripletKeyCount = 1u << kTripletKeyBits;
// How many neighbours of each minutia form its triangles.
constexpr int kTripletNeighbours = 3;
// A probe's minutiae pair with more of theirs: a minutia missed or added near
// one pushes its gallery neighbours further down the probe's list.
constexpr int kProbeTripletNeighbours = 5;
// Bin widths: sides in pixels (500 dpi), directions in eighths of a turn.
constexpr float kTripletSideBin = 12.0f;
constexpr int kTripletSideBins = 16;
constexpr int kTripletAngleBins = 8;

// The key of every triangle of `minutiae`, each triangle once, appended to `keys`.
void triplet_keys(std::span<const KeyMinutia> minutiae, std::vector<TripletKey>& keys);

// For a probe: per triangle, its key and those of the bins next to each
// feature, so that a feature near a bin edge still meets its mate. Appends
// the keys of each triangle, distinct, to `keys` and the end of each
// triangle's run of keys to `ends`.
void probe_triplet_keys(std::span<const KeyMinutia> minutiae, std::vector<TripletKey>& keys,
                        std::vector<std::uint32_t>& ends);

}  // namespace ridgewise
