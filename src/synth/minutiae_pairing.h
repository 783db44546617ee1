// Scoring a detector against ground truth: detected minutiae are paired one
// to one with true ones that lie close and point the same way.
#pragma once

#include <span>
#include <utility>
#include <vector>

namespace ridgewise::synth {

struct PlacedMinutia {
    double x = 0.0;
    double y = 0.0;
    int direction = 0;  // 0..31
    int type = 1;       // 1 ridge ending, 0 bifurcation
};

struct PairingLimits {
    double max_distance = 12.0;  // pixels
    double max_angle_degrees = 30.0;
};

struct PairingResult {
    int truth_count = 0;
    int detected_count = 0;
    std::vector<std::pair<int, int>> pairs;  // (truth index, detected index)
    int same_type = 0;                       // pairs whose types agree
    double direction_error_sum = 0.0;        // degrees, over the pairs
    double distance_sum = 0.0;               // pixels, over the pairs
    int reversed = 0;  // unpaired truth with a detection close by pointing the opposite way
};

// Angle between two 0..31 directions, in degrees (0..180).
double direction_gap_degrees(int a, int b);

// Closest candidate pairs first (ties: lower truth, then lower detected
// index); each minutia is used at most once.
PairingResult pair_minutiae(std::span<const PlacedMinutia> truth, std::span<const PlacedMinutia> detected,
                            const PairingLimits& limits = {});

}  // namespace ridgewise::synth
