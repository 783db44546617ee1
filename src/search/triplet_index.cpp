#include "search/triplet_index.h"

#include <algorithm>
#include <thread>

namespace ridgewise {
namespace {

unsigned thread_count(unsigned threads, std::size_t work, std::size_t least_per_thread)
{
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t useful = std::max<std::size_t>(1, work / least_per_thread);
    return static_cast<unsigned>(std::min<std::size_t>(threads, useful));
}

// The keys of templates [begin, end), back to back, and where each template's end.
struct KeyRun {
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> ends;
};

void collect_keys(std::size_t begin, std::size_t end, const TripletIndex::MinutiaeSource& minutiae_of,
                  KeyRun& run)
{
    std::vector<KeyMinutia> minutiae;
    run.ends.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        minutiae.clear();
        minutiae_of(i, minutiae);
        triplet_keys(minutiae, run.keys);
        run.ends.push_back(static_cast<std::uint32_t>(run.keys.size()));
    }
}

template <typename Work>
void run_on_threads(unsigned threads, const Work& work)
{
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, t);
    work(0u);
}

}  // namespace

void TripletIndex::build(std::size_t size, const MinutiaeSource& minutiae_of, unsigned threads)
{
    threads = thread_count(threads, size, 256);
    std::vector<KeyRun> runs(threads);
    const auto range_begin = [&](unsigned t) { return size * t / threads; };
    run_on_threads(
        threads, [&](unsigned t) { collect_keys(range_begin(t), range_begin(t + 1), minutiae_of, runs[t]); });

    // Counting sort by key; templates go in in gallery order, so each key's list is sorted.
    std::vector<std::uint32_t> starts(kTripletKeyCount + 1, 0);
    for (const KeyRun& run : runs) {
        for (const std::uint32_t key : run.keys) ++starts[key + 1];
    }
    for (std::uint32_t k = 0; k < kTripletKeyCount; ++k) starts[k + 1] += starts[k];
    std::vector<std::uint32_t> postings(starts.back());
    std::vector<std::uint32_t> cursor(starts.begin(), starts.end() - 1);
    for (unsigned t = 0; t < threads; ++t) {
        KeyRun& run = runs[t];
        std::uint32_t from = 0;
        for (std::size_t i = 0; i < run.ends.size(); ++i) {
            const auto index = static_cast<std::uint32_t>(range_begin(t) + i);
            for (; from < run.ends[i]; ++from) postings[cursor[run.keys[from]]++] = index;
        }
        run = KeyRun{};
    }
    size_ = size;
    starts_ = std::move(starts);
    postings_ = std::move(postings);
}

std::size_t TripletIndex::memory_bytes() const
{
    return (starts_.capacity() + postings_.capacity()) * sizeof(std::uint32_t);
}

std::vector<std::uint32_t> TripletIndex::votes(std::span<const KeyMinutia> probe, unsigned threads) const
{
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> bounds{0};  // triangle t: keys[bounds[t], bounds[t + 1])
    probe_triplet_keys(probe, keys, bounds);
    const std::size_t triangles = bounds.size() - 1;
    std::vector<std::uint32_t> total(size_, 0);
    if (starts_.empty() || triangles == 0) return total;
    // Each thread tallies a share of the probe's triangles; sums do not depend on the split.
    threads = thread_count(threads, size_, 1u << 16);
    std::vector<std::vector<std::uint32_t>> shares(threads - 1, std::vector<std::uint32_t>(size_, 0));
    run_on_threads(threads, [&](unsigned t) {
        std::vector<std::uint32_t>& tally = t == 0 ? total : shares[t - 1];
        const std::size_t first = triangles * t / threads;
        const std::size_t last = triangles * (t + 1) / threads;
        for (std::size_t k = bounds[first]; k < bounds[last]; ++k) {
            const std::uint32_t key = keys[k];
            for (std::uint32_t p = starts_[key]; p < starts_[key + 1]; ++p) ++tally[postings_[p]];
        }
    });
    for (const auto& share : shares) {
        for (std::size_t i = 0; i < size_; ++i) total[i] += share[i];
    }
    return total;
}

std::vector<std::size_t> best_voted(std::span<const std::uint32_t> votes, std::size_t limit)
{
    std::vector<std::size_t> chosen;
    if (limit >= votes.size()) {
        chosen.resize(votes.size());
        for (std::size_t i = 0; i < votes.size(); ++i) chosen[i] = i;
        return chosen;
    }
    if (limit == 0) return chosen;
    // The vote count v at which the limit falls: everything above v is in, and
    // those with exactly v in gallery order until the limit is reached.
    const std::uint32_t top = *std::max_element(votes.begin(), votes.end());
    std::vector<std::size_t> with(static_cast<std::size_t>(top) + 1, 0);
    for (const std::uint32_t v : votes) ++with[v];
    std::uint32_t threshold = top;
    std::size_t above = 0;
    while (above + with[threshold] < limit) above += with[threshold--];
    std::size_t at_threshold = limit - above;
    chosen.reserve(limit);
    for (std::size_t i = 0; i < votes.size(); ++i) {
        if (votes[i] > threshold) {
            chosen.push_back(i);
        } else if (votes[i] == threshold && at_threshold > 0) {
            chosen.push_back(i);
            --at_threshold;
        }
    }
    return chosen;
}

}  // namespace ridgewise
