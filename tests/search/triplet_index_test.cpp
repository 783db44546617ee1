/*
 * Checks the triplet keys and the TripletIndex built on them. Seeded random minutiae sets are
 * turned and shifted, or mirrored, and their probe keys are matched against the enrolled keys. The
 * index's votes are compared with a brute-force recount, plain_votes, for several build and query
 * thread counts. best_voted is checked on a fixed vote list to confirm which templates pass on and
 * in what order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "search/triplet_index.h"

namespace ridgewise {
namespace {

// The same seed always gives the same set. Positions fall in [20, 280) on both axes and directions
// in [0, 2π), so the test at 84 and 85 gets two identical two-point sets.
std::vector<KeyMinutia> random_minutiae(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(20, 280), direction(0, 6.2831f);
    std::vector<KeyMinutia> minutiae;
    for (int i = 0; i < count; ++i)
        minutiae.push_back({position(random), position(random), direction(random)});
    return minutiae;
}

// The same print turned by `angle` (counter-clockwise on screen) about a point and shifted.
std::vector<KeyMinutia> turned(const std::vector<KeyMinutia>& minutiae, float angle, float dx, float dy)
{
    std::vector<KeyMinutia> out;
    const float c = std::cos(angle), s = std::sin(angle);
    for (const KeyMinutia& m : minutiae) {
        // The turn is about (150, 150), the middle of the position range, so turned points stay
        // near the image region that random_minutiae fills.
        const float x = m.x - 150, y = m.y - 150;
        // y runs downward: counter-clockwise on screen is clockwise in (x, y).
        out.push_back(
            {150 + c * x + s * y + dx, 150 - s * x + c * y + dy, std::fmod(m.direction + angle, 6.2831853f)});
    }
    return out;
}

TEST(TripletKeys, ATurnedAndShiftedPrintMeetsEveryOneOfItsKeys)
{
    for (const unsigned seed : {1u, 2u, 3u}) {
        const std::vector<KeyMinutia> print = random_minutiae(seed, 40);
        std::vector<TripletKey> enrolled;
        triplet_keys(print, enrolled);
        // More keys than minutiae keeps the loop below from passing on an almost empty key list.
        ASSERT_GT(enrolled.size(), 40u);
        for (const float angle : {0.3f, 1.9f, -2.7f}) {
            std::vector<TripletKey> probe;
            std::vector<std::uint32_t> ends;
            probe_triplet_keys(turned(print, angle, 17, -9), probe, ends);
            // Each key is met, and its orientation has turned with the print.
            const int turn = static_cast<int>(std::lround(angle / 6.2831853f * kOrientationSteps));
            for (const TripletKey key : enrolled) {
                const bool met = std::any_of(probe.begin(), probe.end(), [&](const TripletKey& p) {
                    // The mask wraps the difference into [0, kOrientationSteps), which assumes a
                    // power-of-two step count. Accepting 0, 1 or the top value tolerates one step
                    // of rounding either way.
                    const int difference = (p.orientation - key.orientation - turn) & (kOrientationSteps - 1);
                    return p.key == key.key && (difference <= 1 || difference >= kOrientationSteps - 1);
                });
                EXPECT_TRUE(met) << "seed " << seed << " angle " << angle;
            }
        }
    }
}

TEST(TripletKeys, AMirroredPrintMeetsFewOfThem)
{
    const std::vector<KeyMinutia> print = random_minutiae(4, 40);
    std::vector<KeyMinutia> mirrored;
    for (const KeyMinutia& m : print)
        mirrored.push_back({300 - m.x, m.y, std::fmod(9.424778f - m.direction, 6.2831853f)});
    std::vector<TripletKey> enrolled, probe;
    std::vector<std::uint32_t> ends;
    triplet_keys(print, enrolled);
    probe_triplet_keys(mirrored, probe, ends);
    const auto met = std::count_if(enrolled.begin(), enrolled.end(), [&](const TripletKey& key) {
        return std::any_of(probe.begin(), probe.end(), [&](const TripletKey& p) { return p.key == key.key; });
    });
    // Fewer than a quarter of the enrolled keys may find an equal probe key; orientation is not
    // compared here at all.
    EXPECT_LT(met * 4, static_cast<long>(enrolled.size()));
}

TEST(TripletKeys, TooFewMinutiaeMakeNoKeys)
{
    std::vector<TripletKey> keys;
    std::vector<std::uint32_t> ends;
    // Two minutiae cannot form a triangle, so neither call may add a key. The probe call reuses
    // `keys` after triplet_keys, so this also checks that it adds nothing.
    triplet_keys(random_minutiae(5, 2), keys);
    probe_triplet_keys(random_minutiae(5, 2), keys, ends);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(ends.empty());
}

// Votes counted the plain way: every probe key against every key of every
// template, weighted by how many of the gallery's triangles hold that key, per
// sixteenth of a turn, the best two neighbouring sixteenths, over one more
// than the template's triangles.
std::vector<double> plain_votes(const std::vector<std::vector<KeyMinutia>>& gallery,
                                const std::vector<KeyMinutia>& probe)
{
    std::vector<TripletKey> keys;
    std::vector<std::uint32_t> ends;
    probe_triplet_keys(probe, keys, ends);
    std::vector<std::vector<TripletKey>> enrolled(gallery.size());
    // Counts each enrolled key once per occurrence across the whole gallery, duplicates within one
    // template included, as the weight input at 113.
    std::map<std::uint32_t, std::uint64_t> holding;
    for (std::size_t i = 0; i < gallery.size(); ++i) {
        triplet_keys(gallery[i], enrolled[i]);
        for (const TripletKey& e : enrolled[i]) ++holding[e.key];
    }
    std::vector<double> votes;
    for (const std::vector<TripletKey>& template_keys : enrolled) {
        // Sixteen buckets of four orientation steps each, reading the masked difference on a
        // 64-step circle: a difference of 9 lands in bucket 9 / 4 = 2.
        std::array<int, 16> turns{};
        for (const TripletKey& p : keys) {
            for (const TripletKey& e : template_keys) {
                if (p.key == e.key)
                    turns[static_cast<std::size_t>(((p.orientation - e.orientation) & 63) / 4)] +=
                        key_weight(gallery.size(), holding[p.key]);
            }
        }
        int most = 0;
        // Pairs each bucket with its neighbour, and bucket 15 with bucket 0, so a turn lying on a
        // bucket edge is not split between two weaker totals.
        for (std::size_t b = 0; b < 16; ++b) most = std::max(most, turns[b] + turns[(b + 1) % 16]);
        // The +1 keeps an empty template from dividing by zero: its vote is 0 / 1 = 0.
        votes.push_back(most / (static_cast<double>(template_keys.size()) + 1));
    }
    return votes;
}

TEST(TripletIndex, VotesAsThePlainCountOnAnyNumberOfThreads)
{
    std::vector<std::vector<KeyMinutia>> gallery;
    for (unsigned seed = 10; seed < 70; ++seed)
        gallery.push_back(random_minutiae(seed, 20 + static_cast<int>(seed % 30)));
    // An empty template and a two-minutia one add templates with no keys, whose votes must come
    // out as zero.
    gallery.push_back({});
    gallery.push_back(random_minutiae(90, 2));
    const auto source = [&](std::size_t i, std::vector<KeyMinutia>& out) {
        out.insert(out.end(), gallery[i].begin(), gallery[i].end());
    };
    for (const unsigned build_threads : {1u, 3u}) {
        TripletIndex index;
        index.build(gallery.size(), source, build_threads);
        for (const unsigned probe_seed : {15u, 40u, 200u}) {
            const auto probe = turned(random_minutiae(probe_seed, 35), 0.8f, 5, 5);
            const auto expected = plain_votes(gallery, probe);
            // Each thread count, including 0, must give exactly the plain counts, element by
            // element.
            for (const unsigned threads : {1u, 2u, 0u})
                EXPECT_EQ(index.votes(probe, threads), expected) << build_threads << " " << threads;
        }
    }
    // An index that was never built has no templates and so returns no votes.
    EXPECT_EQ(TripletIndex().votes(random_minutiae(1, 30)), std::vector<double>{});
}

TEST(TripletIndex, PassesOnTheMostVotedInGalleryOrder)
{
    // Ties decide the cases: with limit 2, the two 0.9s at 1 and 3 tie, and the earlier index
    // wins; with limit 4, the same happens between the 0.3s at 0 and 4.
    const std::vector<double> votes{0.3, 0.9, 0, 0.9, 0.3, 1.2};
    const struct {
        std::size_t limit;
        std::vector<std::size_t> chosen;
    } cases[] = {
        {0, {}},
        {1, {5}},
        {2, {1, 5}},
        {3, {1, 3, 5}},
        {4, {0, 1, 3, 5}},
        {5, {0, 1, 3, 4, 5}},
        {6, {0, 1, 2, 3, 4, 5}},
        {9, {0, 1, 2, 3, 4, 5}},
    };
    // The chosen indices come back in gallery order, not vote order, and a limit above the size
    // returns every index.
    for (const auto& c : cases) EXPECT_EQ(best_voted(votes, c.limit), c.chosen) << c.limit;
}

}  // namespace
}  // namespace ridgewise
