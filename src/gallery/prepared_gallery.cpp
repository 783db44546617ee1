/*
 * Keeps the prepared entries of every added template back to back in one vector, with starts_
 * marking where each template's run begins and ends, and scores a probe by copying each run into a
 * scratch PreparedTemplate for match_templates. add prepares into the one shared scratch_, so
 * adding is not for concurrent use; score_all is const and gives each thread its own scratch.
 * Threads claim blocks of kClaimSize indices from an atomic counter, and rank_scores orders the
 * resulting scores best first.
 */
#include "gallery/prepared_gallery.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "match/match_score.h"

namespace ridgewise {
namespace {

// Templates per claim: large enough that the shared counter is rarely touched,
// small enough that the threads finish together.
constexpr std::size_t kClaimSize = 32;

}  // namespace

// starts_ begins with 0 so that template i spans entries starts_[i] to starts_[i + 1]; each add
// pushes the new end.
PreparedGallery::PreparedGallery() : starts_{0}, scratch_(std::make_unique<PreparedTemplate>()) {}

bool PreparedGallery::add(std::string id, const NeighbourTemplate& store)
{
    // A failed prepare returns before anything is appended, so ids_, starts_ and entries_ stay in
    // step.
    if (prepare_template(store, *scratch_) != 0) return false;
    const auto count = static_cast<std::size_t>(scratch_->count);
    // Only the first count entries are kept, not the rest of scratch_->entries.
    entries_.insert(entries_.end(), scratch_->entries.begin(), scratch_->entries.begin() + count);
    starts_.push_back(entries_.size());
    ids_.push_back(std::move(id));
    return true;
}

void PreparedGallery::load(std::size_t index, PreparedTemplate& out) const
{
    const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(starts_[index]);
    const auto last = entries_.begin() + static_cast<std::ptrdiff_t>(starts_[index + 1]);
    std::copy(first, last, out.entries.begin());
    out.count = static_cast<int>(last - first);
}

void PreparedGallery::score_range(const PreparedTemplate& probe, std::size_t begin, std::size_t end,
                                  std::span<int> scores, PreparedTemplate& scratch) const
{
    for (std::size_t i = begin; i < end; ++i) {
        load(i, scratch);
        scores[i] = match_templates(probe, scratch);
    }
}

std::vector<int> PreparedGallery::score_all(const PreparedTemplate& probe, unsigned threads) const
{
    std::vector<int> scores(size(), 0);
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // No more threads than claims: 100 templates give (100 + 31) / 32 = 4 claims, so at most 4
    // threads; an empty gallery gives 0, raised back to 1 below.
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, (size() + kClaimSize - 1) / kClaimSize));
    threads = std::max(threads, 1u);
    // Allocated here, so that running out of memory is an exception of the caller's thread.
    std::vector<std::unique_ptr<PreparedTemplate>> scratches;
    for (unsigned t = 0; t < threads; ++t) scratches.push_back(std::make_unique<PreparedTemplate>());
    if (threads == 1) {
        score_range(probe, 0, size(), scores, *scratches[0]);
        return scores;
    }
    // Each score lands in its own slot, so the split cannot change any result.
    std::atomic<std::size_t> next{0};
    const auto work = [&](PreparedTemplate& scratch) {
        for (;;) {
            // Relaxed order suffices to hand out disjoint blocks; a claim starting at or past
            // size() ends the thread, so every index is scored exactly once.
            const std::size_t begin = next.fetch_add(kClaimSize, std::memory_order_relaxed);
            if (begin >= size()) return;
            score_range(probe, begin, std::min(size(), begin + kClaimSize), scores, scratch);
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, std::ref(*scratches[t]));
        // The calling thread works too, with scratch 0; leaving the block joins every jthread,
        // which makes all scores visible before they are returned.
        work(*scratches[0]);
    }
    return scores;
}

std::vector<RankedScore> rank_scores(std::span<const int> scores)
{
    std::vector<RankedScore> ranked;
    ranked.reserve(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) ranked.push_back({i, scores[i]});
    // stable_sort with a strict greater-than keeps equal scores in index order: scores 5, 9, 5
    // rank as index 1, then 0, then 2.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const RankedScore& a, const RankedScore& b) { return a.score > b.score; });
    return ranked;
}

}  // namespace ridgewise
