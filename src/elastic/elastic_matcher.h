// The elastic matcher: minutia-pair local structures matched across two
// prints, each consistent root grown into a set of paired minutiae whose
// tolerances follow the skin's stretch, scored so that the score reads as a
// false-match rate (score = -10 log10 FMR: 40 is one false match in 10,000).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "elastic/elastic_template.h"

namespace ridgewise {

// Minutiae a prepared template keeps (the best by quality when there are more)
// and the nearest neighbours each one is linked to.
constexpr int kElasticCapacity = 128;
constexpr int kElasticNeighbours = 8;

struct ElasticPair {
    int probe;      // index into the probe template's minutiae
    int candidate;  // index into the candidate template's minutiae

    bool operator==(const ElasticPair&) const = default;
};

struct ElasticResult {
    double score = 0.0;  // calibrated: -10 log10 of the false-match rate
    std::vector<ElasticPair> pairs;
};

// A template in the form the matcher reads: positions, directions and the
// rotation-invariant shape of every minutia's links to its neighbours,
// resolved once. Fixed size: preparing and matching never allocate.
struct PreparedElastic {
    struct Edge {
        float length;
        std::uint8_t from;  // minutia
        std::uint8_t slot;  // neighbour slot of `from`
    };
    using Angle = std::uint16_t;  // 1/65536 of a turn, counter-clockwise

    int count = 0;
    std::uint64_t identity = 0;  // orders the two sides of a comparison
    std::array<float, kElasticCapacity> x{};
    std::array<float, kElasticCapacity> y{};  // upward, so that angles turn like directions
    std::array<Angle, kElasticCapacity> direction{};
    std::array<std::uint8_t, kElasticCapacity> kind{};
    std::array<std::uint8_t, kElasticCapacity> quality{};
    std::array<std::int16_t, kElasticCapacity> source{};  // index in the template
    std::array<std::uint8_t, kElasticCapacity> neighbour_count{};
    std::array<std::array<std::uint8_t, kElasticNeighbours>, kElasticCapacity> neighbour{};
    std::array<std::array<float, kElasticNeighbours>, kElasticCapacity> length{};
    std::array<std::array<Angle, kElasticNeighbours>, kElasticCapacity> heading{};  // of the link
    // Each end's direction relative to the link's heading.
    std::array<std::array<Angle, kElasticNeighbours>, kElasticCapacity> near_turn{};
    std::array<std::array<Angle, kElasticNeighbours>, kElasticCapacity> far_turn{};
    int edge_count = 0;
    std::array<Edge, kElasticCapacity * kElasticNeighbours> edges{};  // every link, shortest first
};

PreparedElastic prepare_elastic(const ElasticTemplate& t);
// Into existing storage, for callers that keep many prepared templates.
void prepare_elastic(const ElasticTemplate& t, PreparedElastic& out);

// Calibrated score, symmetric: elastic_score(a, b) == elastic_score(b, a).
// Allocates nothing.
double elastic_score(const PreparedElastic& probe, const PreparedElastic& candidate);

// The score and the minutiae it paired.
ElasticResult elastic_match(const PreparedElastic& probe, const PreparedElastic& candidate);
ElasticResult elastic_match(const ElasticTemplate& probe, const ElasticTemplate& candidate);

// The uncalibrated similarity behind the score (0 for nothing in common).
double elastic_raw_similarity(const PreparedElastic& probe, const PreparedElastic& candidate);

}  // namespace ridgewise
