// The calibration table: raw similarity thresholds and the -10 log10 FMR of
// impostor comparisons at each, interpolated linearly in between and
// continued along the last segment's slope beyond (the impostor tail falls off
// exponentially, which is a straight line on this scale), up to the largest
// score vouched for.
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

// Fitted on the 5,760 impostor comparisons of FVC2002 DB1_B and DB3_B (every
// pair of different fingers): each knot is the raw similarity that a share of
// them reached (the k-th highest of 5,760 for a share of k / 5,760), 7 % down
// to 0.1 %. Over nine in ten unrelated prints score exactly 0 raw (8.87 % score
// above), hence the step at the start. Beyond the last knot the line follows
// the least-squares slope of log FMR over the top 2 % of impostor scores.
constexpr std::array<Knot, 12> kTable{{
    {0.0, 0.0},
    {1e-6, 10.52},    // FMR 8.87 %: any raw similarity above 0
    {0.0317, 11.55},  // 7 %
    {0.0823, 13.01},  // 5 %
    {0.1640, 15.23},  // 3 %
    {0.2360, 16.99},  // 2 %
    {0.3824, 20.0},   // 1 %
    {0.5758, 23.01},  // 0.5 %
    {0.7932, 25.23},  // 0.3 %
    {0.9023, 26.99},  // 0.2 %
    {1.3199, 30.0},   // 0.1 %
    {2.1411, 40.0},   // the tail's slope: 12.18 per unit of similarity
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
