// What an elastic score means: score = -10 log10(FMR), the false-match rate
// measured on impostor comparisons of the public FVC2002 DB1_B and DB3_B sets.
// 20 is one false match in 100, 40 one in 10,000, whatever the templates hold.
#pragma once

namespace ridgewise {

// The largest score the calibration vouches for; stronger evidence scores this.
constexpr double kElasticMaxScore = 100.0;
// The decision threshold when none is asked for: one false match in 10,000.
constexpr double kElasticDefaultThreshold = 40.0;

// The false-match rate a threshold at `score` allows: 10^(-score/10), at most 1.
double elastic_fmr_of_score(double score);
// The threshold whose false-match rate is `fmr` (0 < fmr <= 1); 0 for 1 and
// above, kElasticMaxScore for 0 and below.
double elastic_score_for_fmr(double fmr);

// What a comparison could weigh. Without the ridge flow of both prints (a
// minutiae record carries none) raw similarities run far lower for the same
// evidence, so each kind has its own calibration.
enum class ElasticEvidence { minutiae_and_flow, minutiae_only };

// The calibrated score of a raw elastic similarity: monotonic, non-decreasing,
// 0 for 0, never above kElasticMaxScore.
double elastic_score_of_similarity(double similarity,
                                   ElasticEvidence evidence = ElasticEvidence::minutiae_and_flow);

}  // namespace ridgewise
