// The neighbour template: per minutia its edge point, direction, type, its 8
// nearest minutiae and the ridges crossed on the way to each.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "detect/records.h"

namespace ridgewise {

constexpr int kTemplateCapacity = 200;
constexpr int kNeighbourCount = 8;

struct TemplateEntry {
    int x = 0;  // edge point of the minutia
    int y = 0;
    int direction = 0;                                // 0..31
    int type = 0;                                     // 1 ridge ending, 0 bifurcation
    std::array<int, kNeighbourCount> neighbours{};    // nearest first, indices into the same template
    std::array<int, kNeighbourCount> ridge_counts{};  // ridges crossed towards each neighbour

    bool operator==(const TemplateEntry&) const = default;
};

// Entries 0..count-1 are the template; later slots keep whatever an earlier
// build left there.
struct NeighbourTemplate {
    std::array<TemplateEntry, kTemplateCapacity> entries{};
    int count = 0;
};

// The template of the print processed last, and the enrolled one. Distinct
// types so that the two cannot be swapped by mistake; the session owns both.
struct TestedStore : NeighbourTemplate {};
struct EnrolledStore : NeighbourTemplate {};

// Bounds of any template built from an image of at most 32768 x 32768 pixels
// (a line across it crosses at most 23170 ridges).
constexpr int kMaxTemplateCoordinate = 32767;
constexpr int kMaxRidgeCount = 32767;

// Whether the template keeps the invariants every build guarantees: count in
// 0..200, neighbours in 0..count-1, directions 0..31, types 0 or 1, positions
// and ridge counts within the bounds above.
bool template_is_valid(const NeighbourTemplate& store);

// Builds the template of the first min(count, 200) minutiae of the list, in list
// order, into `store` (the list itself is not changed). `image` is the binarized
// image (0 ridge), `width` x `height` bytes row-major, holding every edge point.
void build_tested_template(const MinutiaList& list, std::span<const std::uint8_t> image, int width,
                           int height, TestedStore& store);

// Makes the tested template the enrolled one.
void enroll_tested_template(const TestedStore& tested, EnrolledStore& enrolled);

// Half the number of value changes along the digital line from `from` to `to`
// (both inside the image); 0 when the line cannot be had.
int count_ridges(std::span<const std::uint8_t> image, int width, const TemplateEntry& from,
                 const TemplateEntry& to);

}  // namespace ridgewise
