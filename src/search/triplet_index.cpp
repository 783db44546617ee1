/*
 * Builds and queries an inverted index from triangle keys to gallery templates. build() gathers
 * each template's keys on several threads, one run of consecutive templates per thread. It then
 * counting-sorts the keys into one postings array, where starts_ marks each key's slice and every
 * posting packs a template index above a 6-bit orientation. votes() takes the probe's expanded
 * keys and walks each key's slice, tallying weighted meetings per template and per turn bin;
 * threads split the gallery, not the keys. best_voted() then picks from those shares, and
 * is_consistent() checks parts loaded through visit_parts before votes() may read them.
 */
#include "search/triplet_index.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace ridgewise {
namespace {

// A count of 0 means every core, at least one. There are never more threads than units of
// `least_per_thread` work, and never fewer than one: 1000 templates at 256 each allow 3 threads
// even on 8 cores.
unsigned thread_count(unsigned threads, std::size_t work, std::size_t least_per_thread)
{
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t useful = std::max<std::size_t>(1, work / least_per_thread);
    return static_cast<unsigned>(std::min<std::size_t>(threads, useful));
}

// The keys of templates [begin, end), back to back, and where each template's end.
struct KeyRun {
    std::vector<TripletKey> keys;
    // Cumulative: template begin + i owns keys [ends[i - 1], ends[i]), counting from 0 for the
    // first, and the difference is its triangle count.
    std::vector<std::uint32_t> ends;
};

// A posting: the template's index above its triangle's orientation.
constexpr int kOrientationBits = 6;
// Template indexes below kMaxTemplates (2^26) leave exactly these 6 low bits free, so a posting
// fits 32 bits.
static_assert(1 << kOrientationBits == kOrientationSteps);

// Votes are tallied per template and per turn between the prints, in
// sixteenths of a turn: a mate's triangles agree on the turn, chance
// meetings spread over all of them.
constexpr int kTurnBins = 16;
// 4 orientation steps per turn bin.
constexpr int kStepsPerTurnBin = kOrientationSteps / kTurnBins;

// Appends rather than replaces: ends are offsets into run.keys, which only this thread touches.
void collect_keys(std::size_t begin, std::size_t end, const TripletIndex::MinutiaeSource& minutiae_of,
                  KeyRun& run)
{
    std::vector<KeyMinutia> minutiae;
    run.ends.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        // One buffer serves every template, so it is emptied before the source fills it.
        minutiae.clear();
        minutiae_of(i, minutiae);
        triplet_keys(minutiae, run.keys);
        run.ends.push_back(static_cast<std::uint32_t>(run.keys.size()));
    }
}

template <typename Work>
void run_on_threads(unsigned threads, const Work& work)
{
    // Each jthread joins when `helpers` is destroyed on return, so every range is done before the
    // caller reads results; the calling thread does part 0 itself.
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, t);
    work(0u);
}

}  // namespace

void KeyCounts::add(const KeyCounts& other)
{
    templates += other.templates;
    // An empty tally takes the other's length; adding an empty other changes only the template
    // count.
    if (postings.empty()) postings.resize(other.postings.size(), 0);
    for (std::size_t k = 0; k < other.postings.size(); ++k) postings[k] += other.postings[k];
}

std::uint16_t key_weight(std::uint64_t templates, std::uint64_t postings)
{
    // 1 + round(4 log2(1 + templates / (1 + postings))), never below 1: 1000 templates and a key
    // with no postings give 1 + round(39.87) = 41, while 999 postings give 1 + 4 = 5.
    return static_cast<std::uint16_t>(
        1 + std::lround(
                4 * std::log2(1.0 + static_cast<double>(templates) / (1.0 + static_cast<double>(postings)))));
}

KeyCounts TripletIndex::key_counts() const
{
    KeyCounts counts{size_, {}};
    // An index never built, or loaded without starts, reports no per-key counts.
    if (starts_.empty()) return counts;
    counts.postings.resize(kTripletKeyCount);
    for (std::uint32_t k = 0; k < kTripletKeyCount; ++k) counts.postings[k] = starts_[k + 1] - starts_[k];
    return counts;
}

void TripletIndex::build(std::size_t size, const MinutiaeSource& minutiae_of, unsigned threads)
{
    // Template indexes are shifted left 6 bits within 32, hence the limit.
    if (size > kMaxTemplates) throw std::length_error("too many templates for one triplet index");
    // At least 256 templates per thread; range_begin splits [0, size) into consecutive ranges, so
    // each thread's templates stay in ascending order.
    threads = thread_count(threads, size, 256);
    std::vector<KeyRun> runs(threads);
    const auto range_begin = [&](unsigned t) { return size * t / threads; };
    run_on_threads(
        threads, [&](unsigned t) { collect_keys(range_begin(t), range_begin(t + 1), minutiae_of, runs[t]); });

    // Counting sort by key; templates go in in gallery order, so each key's list is sorted.
    std::vector<std::uint32_t> starts(kTripletKeyCount + 1, 0);
    for (const KeyRun& run : runs) {
        // Counts go in starts[key + 1] so that the running sum below leaves starts[k] at key k's
        // first slot.
        for (const TripletKey& key : run.keys) ++starts[key.key + 1];
    }
    for (std::uint32_t k = 0; k < kTripletKeyCount; ++k) starts[k + 1] += starts[k];
    std::vector<std::uint32_t> postings(starts.back());
    // Next free slot of each key; once every posting is placed, each cursor has reached the next
    // key's start.
    std::vector<std::uint32_t> cursor(starts.begin(), starts.end() - 1);
    // Runs taken in thread order, each run's templates ascending, are what keep every key's
    // postings in gallery order.
    for (unsigned t = 0; t < threads; ++t) {
        KeyRun& run = runs[t];
        std::uint32_t from = 0;
        for (std::size_t i = 0; i < run.ends.size(); ++i) {
            const auto index = static_cast<std::uint32_t>(range_begin(t) + i) << kOrientationBits;
            for (; from < run.ends[i]; ++from) {
                const TripletKey& key = run.keys[from];
                postings[cursor[key.key]++] = index | key.orientation;
            }
        }
        // A placed run's keys are no longer needed; freeing them lowers peak memory.
        run.keys = {};
    }
    // A template's triangle count is its own key count, taken from the run's cumulative ends.
    std::vector<std::uint32_t> triangles(size);
    for (unsigned t = 0; t < threads; ++t) {
        const std::vector<std::uint32_t>& ends = runs[t].ends;
        for (std::size_t i = 0; i < ends.size(); ++i)
            triangles[range_begin(t) + i] = ends[i] - (i == 0 ? 0 : ends[i - 1]);
    }
    // Members change only here, after every array is complete.
    size_ = size;
    triangles_ = std::move(triangles);
    starts_ = std::move(starts);
    postings_ = std::move(postings);
}

std::size_t TripletIndex::memory_bytes() const
{
    // Counts capacity, not size; all three arrays hold 32-bit values.
    return (starts_.capacity() + postings_.capacity() + triangles_.capacity()) * sizeof(std::uint32_t);
}

bool TripletIndex::is_consistent() const
{
    if (size_ > kMaxTemplates || triangles_.size() != size_) return false;
    // The unbuilt form: no starts and no postings.
    if (starts_.empty()) return postings_.empty();
    if (starts_.size() != kTripletKeyCount + 1 || starts_.front() != 0 ||
        !std::is_sorted(starts_.begin(), starts_.end()) || starts_.back() != postings_.size())
        return false;
    // Votes rely on each key's postings being in gallery order; the orientations of one template's may be in
    // any.
    const auto earlier = [](std::uint32_t a, std::uint32_t b) {
        return a >> kOrientationBits < b >> kOrientationBits;
    };
    for (std::uint32_t k = 0; k < kTripletKeyCount; ++k) {
        const auto first = postings_.begin() + starts_[k];
        const auto last = postings_.begin() + starts_[k + 1];
        // Sorted by template, a slice's last posting holds its largest index, so checking it
        // bounds every index; with triangles_ sized to size_, every tally and share votes()
        // touches is in range.
        if (!std::is_sorted(first, last, earlier) ||
            (first != last && (last[-1] >> kOrientationBits) >= size_))
            return false;
    }
    return true;
}

std::vector<double> TripletIndex::votes(std::span<const KeyMinutia> probe, unsigned threads,
                                        const KeyCounts* whole) const
{
    std::vector<TripletKey> keys;
    std::vector<std::uint32_t> ends;
    probe_triplet_keys(probe, keys, ends);
    std::vector<double> shares(size_, 0);
    // An unbuilt index or a probe with no triangles gives every template 0.
    if (starts_.empty() || keys.empty()) return shares;
    // Each thread tallies the templates of its own range, in its own part of
    // the tally: every key's postings are in gallery order.
    threads = thread_count(threads, size_, 1u << 14);
    std::vector<std::uint16_t> tally(size_ * kTurnBins, 0);
    run_on_threads(threads, [&](unsigned t) {
        const std::size_t begin = size_ * t / threads;
        const std::size_t end = size_ * (t + 1) / threads;
        // The smallest posting template `begin` can have; with postings in gallery order,
        // lower_bound lands on the first posting of this range.
        const auto low = static_cast<std::uint32_t>(begin << kOrientationBits);
        for (const TripletKey key : keys) {
            const auto first = postings_.begin() + starts_[key.key];
            const auto last = postings_.begin() + starts_[key.key + 1];
            const std::uint16_t weight =
                whole ? key_weight(whole->templates, whole->postings.empty() ? 0 : whole->postings[key.key])
                      : key_weight(size_, static_cast<std::uint64_t>(last - first));
            for (auto p = std::lower_bound(first, last, low); p != last; ++p) {
                const std::uint32_t posting = *p;
                const std::size_t index = posting >> kOrientationBits;
                if (index >= end) break;
                // Probe orientation minus the template's, mod 64 by the mask, which also drops the
                // index bits: 5 and 60 give (5 - 60) & 63 = 9, bin 9 / 4 = 2.
                const std::uint32_t turn =
                    ((key.orientation - posting) & (kOrientationSteps - 1)) / kStepsPerTurnBin;
                std::uint16_t& count = tally[index * kTurnBins + turn];
                // Saturates at 65535 instead of wrapping.
                count = static_cast<std::uint16_t>(std::min<int>(UINT16_MAX, count + weight));
            }
        }
        // A turn near a bin's edge splits its votes between two bins: the best two neighbouring bins count.
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint16_t* bins = &tally[i * kTurnBins];
            int most = 0;
            // Pairs wrap round, bin 15 with bin 0.
            for (int b = 0; b < kTurnBins; ++b) most = std::max(most, bins[b] + bins[(b + 1) % kTurnBins]);
            // Bins of 20 and 12 side by side and 40 triangles give 32 / 41, about 0.78.
            shares[i] = most / (triangles_[i] + 1.0);
        }
    });
    return shares;
}

std::vector<std::size_t> best_voted(std::span<const double> votes, std::size_t limit)
{
    std::vector<std::size_t> chosen(votes.size());
    std::iota(chosen.begin(), chosen.end(), std::size_t{0});
    if (limit >= votes.size()) return chosen;
    // Strict total order, more votes first and equal votes by lower index, so the chosen set is
    // the same on every run.
    const auto more = [&](std::size_t a, std::size_t b) {
        return votes[a] != votes[b] ? votes[a] > votes[b] : a < b;
    };
    // Moves the best `limit` under `more` to the front, in no particular order; a limit of 0 keeps
    // none.
    std::nth_element(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(limit), chosen.end(), more);
    chosen.resize(limit);
    // Returned in gallery order, not in order of votes.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

}  // namespace ridgewise
