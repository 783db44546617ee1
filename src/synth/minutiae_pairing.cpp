/*
 * Scores detections against truth by greedy one-to-one matching. Every truth–detection pair within
 * the distance and angle limits becomes a candidate; candidates are taken closest first, each only
 * if neither minutia is already used. Accepted pairs add to the type-agreement, direction-error
 * and distance totals. Truth left unpaired is then checked for a free detection nearby pointing
 * roughly the opposite way.
 */
#include "synth/minutiae_pairing.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace ridgewise::synth {

double direction_gap_degrees(int a, int b)
{
    // The double modulo keeps the step difference in 0..31 even when a - b is negative; the
    // shorter way round is used, e.g. a = 1, b = 30 gives d = 3, so 33.75 degrees.
    const int d = (((a - b) % 32) + 32) % 32;
    return std::min(d, 32 - d) * 11.25;
}

PairingResult pair_minutiae(std::span<const PlacedMinutia> truth, std::span<const PlacedMinutia> detected,
                            const PairingLimits& limits)
{
    PairingResult result;
    result.truth_count = static_cast<int>(truth.size());
    result.detected_count = static_cast<int>(detected.size());

    std::vector<std::tuple<double, int, int>> candidates;
    for (int t = 0; t < result.truth_count; ++t) {
        for (int d = 0; d < result.detected_count; ++d) {
            const double distance = std::hypot(truth[t].x - detected[d].x, truth[t].y - detected[d].y);
            if (distance <= limits.max_distance &&
                direction_gap_degrees(truth[t].direction, detected[d].direction) <=
                    limits.max_angle_degrees) {
                candidates.emplace_back(distance, t, d);
            }
        }
    }
    // Tuples compare distance first, then truth index, then detected index, which is where the tie
    // rule comes from.
    std::sort(candidates.begin(), candidates.end());

    std::vector<bool> truth_used(truth.size(), false);
    std::vector<bool> detected_used(detected.size(), false);
    for (const auto& [distance, t, d] : candidates) {
        // A pair accepted earlier blocks every later candidate sharing either minutia.
        if (truth_used[t] || detected_used[d]) continue;
        truth_used[t] = true;
        detected_used[d] = true;
        result.pairs.emplace_back(t, d);
        result.same_type += truth[t].type == detected[d].type;
        result.direction_error_sum += direction_gap_degrees(truth[t].direction, detected[d].direction);
        result.distance_sum += distance;
    }
    for (int t = 0; t < result.truth_count; ++t) {
        if (truth_used[t]) continue;
        for (int d = 0; d < result.detected_count; ++d) {
            // Only detections left unpaired are considered; with a 30-degree limit a gap of 150 to
            // 180 degrees counts, and the break counts each truth minutia once.
            if (!detected_used[d] &&
                std::hypot(truth[t].x - detected[d].x, truth[t].y - detected[d].y) <= limits.max_distance &&
                direction_gap_degrees(truth[t].direction, detected[d].direction) >=
                    180.0 - limits.max_angle_degrees) {
                ++result.reversed;
                break;
            }
        }
    }
    return result;
}

}  // namespace ridgewise::synth
