// Verification error rates of a score list, computed the way the public
// competitions report them: a threshold sweep over every observed score, a
// comparison accepted when its score reaches the threshold.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace ridgewise {

// Counts at one threshold; rates are counts over the totals.
struct RatePoint {
    int threshold = 0;
    std::size_t false_matches = 0;      // impostor scores >= threshold
    std::size_t false_non_matches = 0;  // genuine scores < threshold
    double fmr = 0.0;
    double fnmr = 0.0;
};

// One point per distinct observed score, ascending, then one past the highest
// score where nothing is accepted. Empty when either list is.
std::vector<RatePoint> rate_curve(std::span<const int> genuine, std::span<const int> impostor);

// The rates at one threshold (0 for an empty list).
RatePoint rates_at(std::span<const int> genuine, std::span<const int> impostor, int threshold);

struct EqualErrorRate {
    double rate = 0.0;
    double threshold = 0.0;  // where the curves cross, interpolated like the rate
    // The competitions' bracket around the crossing, from the two observed
    // thresholds beside it without interpolation; wide when scores pile up on
    // a few values.
    double low = 0.0;
    double high = 0.0;
};

// Where FMR and FNMR meet: at a threshold where they are equal, or linearly
// interpolated between the two neighbouring thresholds where FMR - FNMR
// changes sign. Needs a curve from non-empty lists.
EqualErrorRate equal_error_rate(std::span<const RatePoint> curve);

// The lowest FNMR among thresholds whose FMR is at most
// `numerator / denominator` (FMR100: 1/100, FMR1000: 1/1000, ZeroFMR: 0/1).
// Exact on the counts, so that 1 false match in 100 still counts as 1 %.
double lowest_fnmr_at_fmr(std::span<const RatePoint> curve, std::size_t impostors, std::size_t numerator,
                          std::size_t denominator);

// Everything a report lists.
struct ErrorRates {
    EqualErrorRate eer;
    double fmr100 = 0.0;
    double fmr1000 = 0.0;
    double zero_fmr = 0.0;
    RatePoint at_threshold;  // at the threshold asked for
    std::vector<RatePoint> curve;
};

ErrorRates error_rates(std::span<const int> genuine, std::span<const int> impostor, int threshold);

}  // namespace ridgewise
