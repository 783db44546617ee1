// The elastic matcher: minutia-pair local structures matched across two
// prints, each consistent root grown into a set of paired minutiae whose
// tolerances follow the skin's stretch, scored so that the score reads as a
// false-match rate (score = -10 log10 FMR: 40 is one false match in 10,000).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "elastic/elastic_template.h"

namespace ridgewise {

// Minutiae a prepared template keeps (the best by quality when there are more)
// and the nearest neighbours each one is linked to.
constexpr int kElasticCapacity = 128;
constexpr int kElasticNeighbours = 8;
// The ridge flow kept for comparing whole prints: cells of 16 x 16 pixels,
// up to 64 x 64 of them.
constexpr int kFlowGridCell = 16;
constexpr int kFlowGridSide = 64;
constexpr std::uint8_t kFlowGridUnknown = 255;
// Ridge-flow samples around each minutia (rings of points turned with it).
constexpr int kFlowSamples = 36;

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
    using Angle = std::uint16_t;  // 1/65536 of a turn, counter-clockwise
    // A link as the root search reads it, all in one place.
    struct Edge {
        float length;
        Angle near_turn;
        Angle far_turn;
        Angle heading;
        std::uint8_t from;  // minutia
        std::uint8_t to;    // its neighbour
        std::uint8_t from_kind;
        std::uint8_t to_kind;
        std::uint8_t mirrored;  // the link from `to` to `from` is filed too, and comes first
    };
    // Links are filed by the sectors of their near and far turns (8 each),
    // then by length (8-pixel bins, the last open-ended). The root table files
    // each link again under every neighbouring sector it lies within
    // kRootTurnReach of, so that one run of length bins under a link's own
    // sectors holds every link within that turn of it.
    static constexpr int kRootTurnReach = 2816;  // 1/65536 of a turn
    static constexpr float kBinLength = 8.0f;
    static constexpr int kLengthBins = 24;
    static constexpr int kTurnSectors = 8;
    static constexpr int kSectorShift = 13;  // 65536 / 8 = 2^13
    static int length_bin(float length)
    {
        return std::min(kLengthBins - 1, static_cast<int>(length / kBinLength));
    }
    static int bin_of(int length_bin, int near_sector, int far_sector)
    {
        return (near_sector * kTurnSectors + far_sector) * kLengthBins + length_bin;
    }
    static int bin_of(const Edge& e)
    {
        return bin_of(length_bin(e.length), e.near_turn >> kSectorShift, e.far_turn >> kSectorShift);
    }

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
    // Ridges the link crosses, or kUnknownRidges.
    std::array<std::array<std::uint8_t, kElasticNeighbours>, kElasticCapacity> ridges{};
    // The ridge orientation at each sample relative to the minutia's direction,
    // in 1/256 of a half turn (rows padded to whole 16-byte blocks), and which
    // samples fell on known flow.
    static constexpr int kFlowRow = (kFlowSamples + 15) / 16 * 16;
    std::array<std::array<std::uint8_t, kFlowRow>, kElasticCapacity> flow{};
    std::array<std::uint64_t, kElasticCapacity> flow_known{};
    // Ridge orientation per 16-pixel cell of the screen picture, row-major from
    // the top, in 1/128 of a half turn counter-clockwise from +x, or unknown.
    int grid_width = 0;
    int grid_height = 0;
    std::array<std::uint8_t, kFlowGridSide * kFlowGridSide> grid{};
    // Each row's known cells lie in columns [grid_row_first, grid_row_end).
    std::array<std::uint8_t, kFlowGridSide> grid_row_first{};
    std::array<std::uint8_t, kFlowGridSide> grid_row_end{};
    int edge_count = 0;
    std::array<Edge, kElasticCapacity * kElasticNeighbours> edges{};  // by bin, then length
    // The links that seed roots, in table order: all but the second of two
    // mirrored ones.
    int seed_count = 0;
    std::array<std::uint16_t, kElasticCapacity * kElasticNeighbours> seeds{};
    // The root table, by sectors and bin as above, then by length: each link's
    // place in `edges` and its shape, side by side so that eight are tested at
    // once (the last eight slots only pad such reads). Bin k starts at root_start[k].
    static constexpr int kRootLinks = 4 * kElasticCapacity * kElasticNeighbours + 8;
    std::array<std::uint16_t, kRootLinks> root_edge{};
    std::array<float, kRootLinks> root_length{};
    std::array<Angle, kRootLinks> root_near_turn{};
    std::array<Angle, kRootLinks> root_far_turn{};
    std::array<std::uint16_t, kLengthBins * kTurnSectors * kTurnSectors + 1> root_start{};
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
