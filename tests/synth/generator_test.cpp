/*
 * Checks the synthetic fingerprint generator. master_of_finger builds a finger's ridge field,
 * skeleton and minutiae from a seed and finger number. impression_of_finger derives numbered
 * impressions from that master, each with its own transform, contact map, pixels and ground-truth
 * minutiae linked back to master entries. The tests cover determinism per seed, minutiae lying on
 * the skeleton with matching crossing numbers, truth that maps back to the master, and impressions
 * of one finger sharing most minutiae.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "synth/finger_set.h"

namespace ridgewise::synth {
namespace {

// Every call uses this size; the contact lookup below indexes rows of kWidth.
constexpr int kWidth = 180;
constexpr int kHeight = 200;

// The smallest absolute difference between two angles, wrapped into [0, pi]. For example, 0.1 and
// 2pi - 0.1 give 0.2, not 2pi - 0.2.
double angle_gap(double a, double b)
{
    return std::fabs(std::remainder(a - b, 2.0 * std::numbers::pi));
}

TEST(SynthGenerator, SameSeedSameSetOtherSeedOtherSet)
{
    // The same seed and finger, generated twice independently.
    const MasterPrint a = master_of_finger(42, 3, kWidth, kHeight);
    const MasterPrint b = master_of_finger(42, 3, kWidth, kHeight);
    EXPECT_EQ(a.ridges.values, b.ridges.values);
    const Impression ia = impression_of_finger(a, 42, 3, 1, kWidth, kHeight);
    const Impression ib = impression_of_finger(b, 42, 3, 1, kWidth, kHeight);
    EXPECT_EQ(ia.pixels, ib.pixels);
    ASSERT_EQ(ia.minutiae.size(), ib.minutiae.size());
    for (std::size_t i = 0; i < ia.minutiae.size(); ++i) {
        EXPECT_EQ(ia.minutiae[i].x, ib.minutiae[i].x);
        EXPECT_EQ(ia.minutiae[i].angle, ib.minutiae[i].angle);
    }
    // Changing only the seed (42 to 43), or only the impression number (1 to 2), must change the
    // output.
    EXPECT_NE(master_of_finger(43, 3, kWidth, kHeight).ridges.values, a.ridges.values);
    EXPECT_NE(impression_of_finger(a, 42, 3, 2, kWidth, kHeight).pixels, ia.pixels);
}

TEST(SynthGenerator, MasterMinutiaeSitOnTheRidgeSkeleton)
{
    for (int finger = 0; finger < 3; ++finger) {
        const MasterPrint master = master_of_finger(7, finger, kWidth, kHeight);
        // A master with at least 21 minutiae, so the per-minutia checks have something to check.
        ASSERT_GT(master.minutiae.size(), 20u);
        for (const SynthMinutia& m : master.minutiae) {
            // Truncation equals floor here, because generated coordinates lie inside the image.
            const int x = static_cast<int>(m.x);
            const int y = static_cast<int>(m.y);
            ASSERT_TRUE(master.skeleton.at(x, y)) << x << "," << y;
            EXPECT_GT(master.ridges.at(x, y), 0.0);
            // Type 1 sits where the skeleton has exactly one branch (crossing number 1); any other
            // type needs at least three.
            if (m.type == 1) {
                EXPECT_EQ(crossing_number(master.skeleton, x, y), 1);
            } else {
                EXPECT_GE(crossing_number(master.skeleton, x, y), 3);
            }
        }
    }
}

TEST(SynthGenerator, ImpressionTruthMapsBackOntoTheMaster)
{
    const MasterPrint master = master_of_finger(11, 0, kWidth, kHeight);
    for (int k = 0; k < 3; ++k) {
        const Impression impression = impression_of_finger(master, 11, 0, k, kWidth, kHeight);
        ASSERT_FALSE(impression.minutiae.empty());
        for (std::size_t i = 0; i < impression.minutiae.size(); ++i) {
            const SynthMinutia& seen = impression.minutiae[i];
            // master_index links the impression's i-th minutia to its master entry.
            const SynthMinutia& truth = master.minutiae[static_cast<std::size_t>(impression.master_index[i])];
            // Undoing the impression's transform must land within 0.05 pixels of the master
            // position.
            const Point back = impression.transform.to_master({seen.x, seen.y});
            EXPECT_NEAR(back.x, truth.x, 0.05);
            EXPECT_NEAR(back.y, truth.y, 0.05);
            EXPECT_EQ(seen.type, truth.type);
            // Ground truth lies where the finger touched firmly.
            const auto x = static_cast<std::size_t>(std::lround(seen.x));
            const auto y = static_cast<std::size_t>(std::lround(seen.y));
            // The contact map is row-major with width kWidth, read at the rounded position.
            EXPECT_GT(impression.contact[y * kWidth + x], 0.99);
        }
    }
}

// Undoing each impression's transform brings most of their minutiae onto
// each other, found by position and direction alone.
TEST(SynthGenerator, ImpressionsOfAFingerShareMostMinutiae)
{
    for (int finger = 0; finger < 3; ++finger) {
        const MasterPrint master = master_of_finger(5, finger, kWidth, kHeight);
        const Impression first = impression_of_finger(master, 5, finger, 0, kWidth, kHeight);
        const Impression second = impression_of_finger(master, 5, finger, 1, kWidth, kHeight);
        // Marks second-impression minutiae already used, so each pairs at most once; the first
        // acceptable candidate is taken, not the nearest.
        std::vector<bool> taken(second.minutiae.size(), false);
        int paired = 0;
        for (const SynthMinutia& a : first.minutiae) {
            const Point pa = first.transform.to_master({a.x, a.y});
            // Adding the transform angle turns the minutia's direction into master terms, as the
            // position was.
            const double angle_a = a.angle + first.transform.angle;
            for (std::size_t j = 0; j < second.minutiae.size(); ++j) {
                const SynthMinutia& b = second.minutiae[j];
                const Point pb = second.transform.to_master({b.x, b.y});
                // A pair needs both a distance within 2 pixels and a direction within 0.5 radians
                // in master coordinates.
                if (taken[j] || std::hypot(pa.x - pb.x, pa.y - pb.y) > 2.0 ||
                    angle_gap(angle_a, b.angle + second.transform.angle) > 0.5) {
                    continue;
                }
                taken[j] = true;
                ++paired;
                break;
            }
        }
        const auto smaller = std::min(first.minutiae.size(), second.minutiae.size());
        // At least half the smaller count, with integer halving: 31 and 25 minutiae need 12 pairs.
        EXPECT_GE(paired, static_cast<int>(smaller) / 2) << "finger " << finger;
    }
}

}  // namespace
}  // namespace ridgewise::synth
