// The calibration table: raw similarity thresholds and the -10 log10 FMR of
// impostor comparisons at each, interpolated linearly in between and
// continued along the last segment's slope beyond (the impostor tail falls off
// exponentially, which is a straight line on this scale).
#include "elastic/calibration.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ridgewise {
namespace {

struct Knot {
    double similarity;
    double score;
};

// Fitted by scripts/calibrate-elastic on impostor comparisons.
constexpr std::array<Knot, 4> kTable{{
    {0.0, 0.0},
    {1.0, 5.0},
    {2.0, 20.0},
    {4.0, 40.0},
}};

}  // namespace

double elastic_fmr_of_score(double score)
{
    if (!(score > 0)) return 1.0;
    return std::pow(10.0, -score / 10.0);
}

double elastic_score_for_fmr(double fmr)
{
    if (!(fmr > 0)) return kElasticMaxScore;
    if (fmr >= 1) return 0.0;
    return std::min(kElasticMaxScore, -10.0 * std::log10(fmr));
}

double elastic_score_of_similarity(double similarity)
{
    if (!(similarity > 0)) return 0.0;
    for (std::size_t k = 1; k < kTable.size(); ++k) {
        if (similarity <= kTable[k].similarity) {
            const Knot& a = kTable[k - 1];
            const Knot& b = kTable[k];
            return a.score +
                   (similarity - a.similarity) * (b.score - a.score) / (b.similarity - a.similarity);
        }
    }
    const Knot& a = kTable[kTable.size() - 2];
    const Knot& b = kTable.back();
    const double slope = (b.score - a.score) / (b.similarity - a.similarity);
    return std::min(kElasticMaxScore, b.score + (similarity - b.similarity) * slope);
}

}  // namespace ridgewise
