// Shape tests of false-minutiae removal: they trace the ridge and valley
// boundaries around each minutia and drop (or move) the ones whose
// surroundings look like flanks, hooks, breaks, malformed ridges or pores.
// The list must be sorted by position; the image holds 1 for ridge, 0 for valley.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detect/records.h"

namespace ridgewise {

constexpr int kExtremaNoMemory = -290;
constexpr int kSideNoMemory = -630;
constexpr int kHooksNoMemory = -640;
constexpr int kHooksNoDirection = -641;
constexpr int kOverlapsNoMemory = -650;
constexpr int kOverlapsNoDirection = -651;

constexpr int kExtremumMinimum = -1;
constexpr int kExtremumMaximum = 1;

// A turning point of an int sequence: where a falling run meets a rising one
// (minimum) or the reverse (maximum), placed in the middle of a plateau.
struct Extremum {
    int value = 0;
    int kind = 0;  // kExtremumMinimum or kExtremumMaximum
    int position = 0;

    bool operator==(const Extremum&) const = default;
};

// The turning points of the sequence, in order. 0 or -290.
int contour_extrema(std::vector<Extremum>& extrema, std::span<const int> sequence);

// Moves a minutia found on the flank of a ridge or valley end to its tip, or
// removes it when its 15-point contour has no single clear tip. 0, -630 or a
// callee's error.
int prune_or_move_side_minutiae(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height,
                                std::span<const int> direction_map, int mw, int mh);

// Removes a ridge ending and a bifurcation that face each other and whose
// boundaries meet within a short trace. 0, -640, -641 or a callee's error.
int prune_hooks(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height);

// Removes two minutiae of one type facing each other across a short gap.
// 0, -650, -651 or a callee's error.
int prune_overlaps(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height);

// Removes minutiae on ridges or valleys that widen irregularly behind them.
// 0 or a callee's error.
int prune_malformations(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height,
                        std::span<const int> low_flow_map, int mw, int mh);

// Removes minutiae in unreliable blocks that sit on a pore between two nearly
// parallel ridge segments. 0 or a callee's error.
int prune_pores(MinutiaList& list, std::span<const std::uint8_t> image, int width, int height,
                std::span<const int> direction_map, std::span<const int> low_flow_map,
                std::span<const int> high_curvature_map, int mw, int mh);

}  // namespace ridgewise
