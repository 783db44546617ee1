/*
 * Checks minutiae_agreement, which counts for each reference minutia whether the other print has
 * one within a pixel radius. A match whose direction is within the angle tolerance counts as
 * found; one pointing about the other way counts as opposite.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "interchange/minutiae_agreement.h"

namespace ridgewise {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

ElasticTemplate print_of(std::vector<ElasticMinutia> minutiae)
{
    ElasticTemplate print;
    print.width = 100;
    print.height = 100;
    print.minutiae = std::move(minutiae);
    return print;
}

TEST(MinutiaeAgreement, AMinutiaIsFoundNearbyInASimilarDirectionAcrossTheWrap)
{
    const ElasticTemplate reference =
        print_of({{10, 10, 0.1f, MinutiaKind::ending, 50},         // 5 px off, 0.2 rad across 0
                  {50, 50, 0.0f, MinutiaKind::ending, 50},         // a match pointing the other way
                  {90, 90, 1.0f, MinutiaKind::bifurcation, 50}});  // nothing near
    const ElasticTemplate other = print_of({{13, 14, 2 * kPi - 0.1f, MinutiaKind::bifurcation, 10},
                                            {52, 50, kPi - 0.05f, MinutiaKind::ending, 10},
                                            {80, 90, 1.0f, MinutiaKind::bifurcation, 10}});
    // The first pair is 5 px apart (3-4-5) and 0.2 rad apart across zero, so it is found although
    // its kinds differ. The second pair is 2 px apart but turned by about pi, so it counts as
    // opposite. The third pair is 10 px apart.
    const AgreementCounts counts = minutiae_agreement(reference, other, 5.0, 0.3);
    EXPECT_EQ(counts.minutiae, 3u);
    EXPECT_EQ(counts.found, 1u);
    EXPECT_EQ(counts.opposite, 1u);
    // A radius of 10 takes in the third pair, so a distance equal to the radius counts.
    EXPECT_EQ(minutiae_agreement(reference, other, 10.0, 0.3).found, 2u);
    EXPECT_EQ(minutiae_agreement(reference, {}, 10.0, 0.3).found, 0u);
}

}  // namespace
}  // namespace ridgewise
