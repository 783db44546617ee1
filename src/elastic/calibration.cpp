// The calibration tables: raw similarity thresholds and the -10 log10 FMR of
// impostor comparisons at each, interpolated linearly in between and
// continued along the last segment's slope beyond (the impostor tail falls off
// exponentially, which is a straight line on this scale), up to the largest
// score vouched for.
#include "elastic/calibration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace ridgewise {
namespace {

struct Knot {
    double similarity;
    double score;
};

// Fitted on the 5,760 impostor comparisons of FVC2002 DB1_B and DB3_B (every
// pair of different fingers): each knot is the raw similarity that a share of
// them reached (the k-th highest of 5,760 for a share of k / 5,760), 7 % down
// to 0.1 %. Over nine in ten unrelated prints score exactly 0 raw (8.66 % score
// above), hence the step at the start. Beyond the last knot the line follows
// the least-squares slope of log FMR over the top 2 % of impostor scores.
constexpr std::array<Knot, 12> kFlowTable{{
    {0.0, 0.0},
    {1e-6, 10.62},    // FMR 8.66 %: any raw similarity above 0
    {0.0273, 11.55},  // 7 %
    {0.0718, 13.01},  // 5 %
    {0.1488, 15.23},  // 3 %
    {0.2271, 16.99},  // 2 %
    {0.3593, 20.0},   // 1 %
    {0.5425, 23.01},  // 0.5 %
    {0.6909, 25.23},  // 0.3 %
    {0.8404, 26.99},  // 0.2 %
    {1.3245, 30.0},   // 0.1 %
    {2.1487, 40.0},   // the tail's slope: 12.13 per unit of similarity
}};

// Fitted the same way on the 11,448 impostor comparisons of minutiae records
// (ISO/IEC 19794-2) of the same two sets: 5,760 of the records this program
// writes and 5,688 of records another open extractor made from the same
// bitmaps. With no flow to tell them apart every impostor pairs something, so
// the table starts at 0 and has knots from one half of them down.
constexpr std::array<Knot, 14> kMinutiaeTable{{
    {0.0, 0.0},
    {0.0127, 3.01},   // 50 %
    {0.0302, 6.99},   // 20 %
    {0.0473, 10.0},   // 10 %
    {0.0572, 11.55},  // 7 %
    {0.0702, 13.01},  // 5 %
    {0.0917, 15.23},  // 3 %
    {0.1106, 16.99},  // 2 %
    {0.1484, 20.0},   // 1 %
    {0.1983, 23.01},  // 0.5 %
    {0.2394, 25.23},  // 0.3 %
    {0.2625, 26.99},  // 0.2 %
    {0.3300, 30.0},   // 0.1 %
    {0.5125, 40.0},   // the tail's slope: 54.79 per unit of similarity
}};

double score_of(std::span<const Knot> table, double similarity)
{
    if (!(similarity > 0)) return 0.0;
    for (std::size_t k = 1; k < table.size(); ++k) {
        if (similarity <= table[k].similarity) {
            const Knot& a = table[k - 1];
            const Knot& b = table[k];
            return a.score +
                   (similarity - a.similarity) * (b.score - a.score) / (b.similarity - a.similarity);
        }
    }
    const Knot& a = table[table.size() - 2];
    const Knot& b = table.back();
    const double slope = (b.score - a.score) / (b.similarity - a.similarity);
    return std::min(kElasticMaxScore, b.score + (similarity - b.similarity) * slope);
}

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

double elastic_score_of_similarity(double similarity, ElasticEvidence evidence)
{
    return evidence == ElasticEvidence::minutiae_only ? score_of(kMinutiaeTable, similarity)
                                                      : score_of(kFlowTable, similarity);
}

}  // namespace ridgewise
