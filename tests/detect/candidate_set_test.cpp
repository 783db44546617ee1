/*
 * Checks that CandidateSet adds, refuses and counts minutiae exactly as the plain MinutiaList
 * functions do, and keeps their order. A set is either seeded from an existing list with assign or
 * built empty, then fed through add_unique or add_scanned. Its contents are handed back with
 * move_to. Each add is compared step by step against minutia_list_add_unique or
 * minutia_list_add_scanned on the same image. A bounded set is also checked for the
 * kTooManyCandidates status and its message.
 */
#include "detect/candidate_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "binary_fixtures.h"
#include "detect/find_minutiae.h"

namespace ridgewise {
namespace {

using testing::BinaryImage;
using testing::list_of;
using testing::minutia;

// Copies the list's items so two lists can be compared as plain vectors with EXPECT_EQ.
std::vector<Minutia> contents(const MinutiaList& list)
{
    return {list.items().begin(), list.items().end()};
}

// A 0/1 image of short ridges and blobs, so that contours both reach and miss
// nearby minutiae.
BinaryImage speckled(int width, int height, std::uint32_t seed)
{
    BinaryImage image(width, height);
    for (int k = 0; k < width * height / 12; ++k) {
        // Linear congruential step; the test needs only a repeatable sequence per seed.
        seed = seed * 1664525u + 1013904223u;
        // The modulus keeps x at most width - 5, so the fill's extra 0..3 columns stay inside the
        // image; y likewise leaves room for its extra 0..1 rows.
        const int x = static_cast<int>(seed >> 8) % (width - 4);
        const int y = static_cast<int>(seed >> 20) % (height - 4);
        image.fill(x, y, x + static_cast<int>(seed & 3), y + static_cast<int>((seed >> 2) & 1));
    }
    return image;
}

// Random candidates crowded into a small image (many near duplicates), added
// to the plain list and to the set; every status and the final lists agree.
TEST(CandidateSet, AddsExactlyAsThePlainListWalk)
{
    for (const std::uint32_t seed : {1u, 7u, 42u, 1234u}) {
        const BinaryImage image = speckled(48, 40, seed);
        MinutiaList plain = list_of({});
        CandidateSet set;
        ASSERT_EQ(set.assign(plain), 0);
        std::uint32_t state = seed;
        const auto next = [&](int n) {
            // A second generator, independent of the image one, so candidate positions do not
            // follow the blob positions.
            state = state * 22695477u + 1u;
            return static_cast<int>((state >> 12) % static_cast<std::uint32_t>(n));
        };
        for (int k = 0; k < 3000; ++k) {
            // x in 1..46 and y in 1..38 keep both the minutia and its edge pixel at x - 1 inside
            // the 48x40 image.
            const int x = 1 + next(46), y = 1 + next(38);
            const int type = image.at(x, y);
            const Minutia m = minutia(x, y, x - 1, y, next(32), type);
            // About one add in eight goes through add_unique; the rest go through add_scanned with
            // scan 0 or 1 and block -1..15.
            if (next(8) == 0) {
                const int a = minutia_list_add_unique(plain, m, image.pixels, image.width, image.height);
                ASSERT_EQ(set.add_unique(m, image.pixels, image.width, image.height), a) << k;
            } else {
                const int scan = next(2), block = next(17) - 1;
                const int a =
                    minutia_list_add_scanned(plain, m, scan, block, image.pixels, image.width, image.height);
                ASSERT_EQ(set.add_scanned(m, scan, block, image.pixels, image.width, image.height), a) << k;
            }
            // Comparing counts after every add reports the first step k at which the two disagree.
            ASSERT_EQ(set.count(), plain.count()) << k;
        }
        MinutiaList from_set;
        ASSERT_EQ(set.move_to(from_set), 0);
        // Requires enough survivors that the final list comparison means something.
        EXPECT_GT(from_set.count(), 20);
        EXPECT_EQ(contents(from_set), contents(plain)) << "seed " << seed;
    }
}

TEST(CandidateSet, StartsFromAListInItsOrder)
{
    BinaryImage image(32, 32);
    image.fill(2, 2, 20, 4);
    const Minutia a = minutia(20, 3, 21, 3, 0, 1), b = minutia(5, 25, 4, 25, 0, 0);
    const Minutia near_a = minutia(12, 3, 12, 1, 2, 1);
    MinutiaList plain = list_of({a, b});
    CandidateSet set;
    ASSERT_EQ(set.assign(plain), 0);
    // Adding a minutia the set already holds from the assigned list is refused.
    EXPECT_EQ(set.add_scanned(a, kScanHorizontal, 0, image.pixels, 32, 32), kMinutiaNotAdded);
    EXPECT_EQ(set.add_unique(near_a, image.pixels, 32, 32),
              minutia_list_add_unique(plain, near_a, image.pixels, 32, 32));
    MinutiaList list;
    ASSERT_EQ(set.move_to(list), 0);
    EXPECT_EQ(contents(list), contents(plain));
    // The assigned list's order survives the round trip.
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b);
}

TEST(CandidateSet, RefusesBeyondItsBoundAndSaysWhy)
{
    const BinaryImage image(64, 64);
    CandidateSet set(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(set.add_unique(minutia(20 * i + 1, 0, 20 * i, 0, 0, 1), image.pixels, 64, 64), 0);
    EXPECT_EQ(set.add_scanned(minutia(0, 40, 0, 41, 0, 1), 0, 0, image.pixels, 64, 64), kTooManyCandidates);
    EXPECT_EQ(set.count(), 3);
    EXPECT_NE(describe_detector_status(kTooManyCandidates).find(std::to_string(kMaxHeldCandidates)),
              std::string::npos);
}

}  // namespace
}  // namespace ridgewise
