// Every tuning value of the minutiae detector, grouped by the stage that uses
// it.
#pragma once

namespace ridgewise::params {

// ---- False-minutiae removal -----------------------------------------------
// Blocks are kBlockSize pixels: pixel (x, y) lies in block (x / 8, y / 8).

// Minutia directions step by pi/16 (this exact double).
constexpr double kMinutiaDirectionStep = 0.19634954084936207;
// Minutia directions go once round a circle of 32 steps.
constexpr int kMinutiaDirectionCircle = 32;
// Half of the minutia direction circle: a minutia's reversed direction.
constexpr int kMinutiaDirectionHalf = 16;

// Islands and lakes: largest row difference and distance of a pair.
constexpr int kIslandDistance = 16;
// Islands, hooks, overlaps: a pair's direction difference must exceed this.
constexpr int kOpposingDirectionDifference = 11;
// Islands and lakes, small loops: longest contour traced.
constexpr int kSmallLoopContourLength = 15;
// Pointing to an invalid block: pixels behind the minutia of the test point.
constexpr int kInvalidBlockLookAhead = 4;
// Near an invalid block: the half block that picks the three neighbours examined.
constexpr int kNearInvalidHalfBlock = 4;
// Near an invalid block: an invalid neighbour with fewer valid neighbours removes.
constexpr int kNearInvalidValidNeighbours = 7;

// Side minutiae: half length of the contour examined (15 points).
constexpr int kSideContourHalfLength = 7;
// Hooks: largest row difference and distance of a pair; contour steps traced.
constexpr int kHookDistance = 16;
constexpr int kHookContourSteps = 30;
// Overlaps: largest row difference and distance of a pair, largest deviation
// (of 32) of the joining line, and the distance at or below which it is waived.
constexpr int kOverlapDistance = 8;
constexpr int kOverlapJoinDeviation = 8;
constexpr int kOverlapShortDistance = 6;
// Malformations: steps traced on each side (also the far-distance limit in
// low-flow blocks), the 10th and 20th traced points, the width ratio.
constexpr int kMalformationContourSteps = 20;
constexpr int kMalformationNearPoint = 9;
constexpr int kMalformationFarPoint = 19;
constexpr double kMalformationLowFlowDistance = 20.0;
constexpr double kMalformationWidthRatio = 2.0;
// Pores: distance of the test pixel behind the minutia, sideways search, the
// forward and backward traces, and the parallel-sides test.
constexpr int kPoreTestDistance = 3;
constexpr int kPoreSideSearch = 14;
constexpr int kPoreForwardSteps = 10;
constexpr int kPoreBackwardSteps = 8;
constexpr double kPoreBackwardDistance = 0.5;
constexpr double kPoreDistanceRatio = 2.25;

}  // namespace ridgewise::params
