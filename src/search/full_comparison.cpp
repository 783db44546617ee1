#include "search/full_comparison.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "elastic/elastic_matcher.h"
#include "match/match_score.h"

namespace ridgewise {
namespace {

// Candidates per claim: the shared counter is rarely touched and the threads finish together.
constexpr std::size_t kClaimSize = 16;

// One thread's working copy of a candidate, unpacked then prepared, for each matcher.
struct NeighbourScorer {
    const PackedGallery& gallery;
    const PreparedTemplate& probe;
    NeighbourTemplate unpacked;
    PreparedTemplate prepared;

    double score(std::size_t index)
    {
        gallery.neighbour_template(index, unpacked);
        // Packed templates were checked as they were added.
        prepare_template(unpacked, prepared);
        return match_templates(probe, prepared);
    }
};

struct ElasticScorer {
    const PackedGallery& gallery;
    const PreparedElastic& probe;
    ElasticTemplate unpacked;
    PreparedElastic prepared;

    double score(std::size_t index)
    {
        gallery.elastic_template(index, unpacked);
        // Enrolled before templates had an elastic part: nothing to compare.
        if (unpacked.width == 0) return 0;
        prepare_elastic(unpacked, prepared);
        return elastic_score(probe, prepared);
    }
};

// Scores indexes[k] into scores[k] with one Scorer per thread, made by `make`.
template <typename Scorer, typename Make>
void score_all(std::span<const std::size_t> indexes, std::span<double> scores, unsigned threads,
               const Make& make)
{
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(
        std::clamp<std::size_t>((indexes.size() + kClaimSize - 1) / kClaimSize, 1, threads));
    // Allocated here, so that running out of memory is an exception of the caller's thread.
    std::vector<std::unique_ptr<Scorer>> scorers;
    for (unsigned t = 0; t < threads; ++t) scorers.push_back(make());
    std::atomic<std::size_t> next{0};
    const auto work = [&](Scorer& scorer) {
        for (;;) {
            const std::size_t begin = next.fetch_add(kClaimSize, std::memory_order_relaxed);
            if (begin >= indexes.size()) return;
            const std::size_t end = std::min(indexes.size(), begin + kClaimSize);
            for (std::size_t k = begin; k < end; ++k) scores[k] = scorer.score(indexes[k]);
        }
    };
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, std::ref(*scorers[t]));
    work(*scorers[0]);
}

}  // namespace

std::vector<double> compare_candidates(const PackedGallery& gallery, const SearchProbe& probe,
                                       std::span<const std::size_t> indexes, unsigned threads)
{
    std::vector<double> scores(indexes.size(), 0);
    if (gallery.matcher() == MatcherKind::neighbour) {
        auto prepared_probe = std::make_unique<PreparedTemplate>();
        if (prepare_template(probe.neighbour, *prepared_probe) != 0)
            throw std::invalid_argument("The probe's template is invalid.");
        score_all<NeighbourScorer>(indexes, scores, threads, [&] {
            return std::unique_ptr<NeighbourScorer>(new NeighbourScorer{gallery, *prepared_probe, {}, {}});
        });
        return scores;
    }
    if (!probe.elastic)
        throw std::invalid_argument("The probe has no elastic template for the elastic matcher.");
    auto prepared_probe = std::make_unique<PreparedElastic>();
    prepare_elastic(*probe.elastic, *prepared_probe);
    score_all<ElasticScorer>(indexes, scores, threads, [&] {
        return std::unique_ptr<ElasticScorer>(new ElasticScorer{gallery, *prepared_probe, {}, {}});
    });
    return scores;
}

}  // namespace ridgewise
