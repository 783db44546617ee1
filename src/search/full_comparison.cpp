#include "search/full_comparison.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "match/match_score.h"

namespace ridgewise {
namespace {

// Candidates per claim: the shared counter is rarely touched and the threads finish together.
constexpr std::size_t kClaimSize = 16;

// One thread's working copies of a candidate, unpacked then prepared.
struct NeighbourScratch {
    NeighbourTemplate unpacked;
    PreparedTemplate prepared;
};

}  // namespace

std::vector<double> compare_candidates(const PackedGallery& gallery, const SearchProbe& probe,
                                       std::span<const std::size_t> indexes, unsigned threads)
{
    auto prepared_probe = std::make_unique<PreparedTemplate>();
    if (prepare_template(probe.neighbour, *prepared_probe) != 0)
        throw std::invalid_argument("The probe's template is invalid.");
    std::vector<double> scores(indexes.size(), 0);
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(
        std::clamp<std::size_t>((indexes.size() + kClaimSize - 1) / kClaimSize, 1, threads));
    // Allocated here, so that running out of memory is an exception of the caller's thread.
    std::vector<std::unique_ptr<NeighbourScratch>> scratches;
    for (unsigned t = 0; t < threads; ++t) scratches.push_back(std::make_unique<NeighbourScratch>());
    std::atomic<std::size_t> next{0};
    const auto work = [&](NeighbourScratch& scratch) {
        for (;;) {
            const std::size_t begin = next.fetch_add(kClaimSize, std::memory_order_relaxed);
            if (begin >= indexes.size()) return;
            for (std::size_t k = begin; k < std::min(indexes.size(), begin + kClaimSize); ++k) {
                gallery.neighbour_template(indexes[k], scratch.unpacked);
                // Packed templates were checked as they were added.
                prepare_template(scratch.unpacked, scratch.prepared);
                scores[k] = match_templates(*prepared_probe, scratch.prepared);
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, std::ref(*scratches[t]));
        work(*scratches[0]);
    }
    return scores;
}

}  // namespace ridgewise
