// Every tuning value of the minutiae detector, grouped by the stage that uses
// it. They are compile-time constants on purpose: the detector has no run-time
// configuration, and its results are defined by exactly these values.
#pragma once

namespace ridgewise::params {

// ---- Blocks and directions -------------------------------------------------
// Side of a map block in pixels; also the block of a pixel when binarizing.
constexpr int kBlockSize = 8;
// Size of the direction table, number of rotated grids, circle of directions
// in every map test.
constexpr int kDirectionCount = 16;
// Angle of direction 0 (vertical ridges).
constexpr double kGridStartAngle = 1.5707963267948966;
// The doubles used for 2*pi and pi wherever the tables are built.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// ---- Lookup tables and padding ---------------------------------------------
// Width and height of the DFT window and its grids, length of each wave, side
// of the low-contrast window.
constexpr int kDftWindowSize = 24;
// A block's window starts this many pixels left of and above the block.
constexpr int kDftWindowOffset = 8;
constexpr int kDftWaveCount = 4;
// Cycles of each wave across the window.
constexpr double kDftWaveCoefficients[kDftWaveCount] = {1.0, 2.0, 3.0, 4.0};
// Pixels per binarization grid row, and grid rows.
constexpr int kBinarizeGridWidth = 7;
constexpr int kBinarizeGridHeight = 9;
// Grey value of the padded image's border before 6-bit scaling.
constexpr int kPadValue = 128;
// 8-bit to 6-bit pixels.
constexpr int kGreyScalingShift = 2;

// ---- Image size limits -----------------------------------------------------
// Below this the clamped DFT window of a block would read outside the padding.
constexpr int kMinimumImageSide = 17;

// ---- Block maps: low contrast and DFT directions -----------------------------
// A window origin lies at most at column pw - pad - 25 and row ph - pad - 25.
constexpr int kWindowEndMargin = 25;
constexpr int kLowContrastBins = 64;
// Fraction of the window's pixels counted in from each end of the histogram.
constexpr double kLowContrastPercentile = 0.1;
// A window is low-contrast when its two percentile levels differ by less.
constexpr int kLowContrastSpread = 5;
// Floor of the power sum when normalising.
constexpr double kMinimumPowerSum = 10.0;
// A wave's maximum power must exceed this.
constexpr double kMinimumPeakPower = 100000.0;
// Normalised power a primary direction must exceed.
constexpr double kPrimaryNormalisedPower = 3.8;
// Power of the first wave in the chosen direction must not exceed this.
constexpr double kMaximumLowFrequencyPower = 50000000.0;
// Minimum normalised power of the fork test: one unit in the last place below
// the double nearest 2.85, written out so the comparison is exact.
constexpr double kForkNormalisedPower = 2.8499999999999996;
// Share of the peak power a side direction must exceed in the fork test.
constexpr double kForkSideFraction = 0.7;
// The fork test's side directions are d - 2 and d + 2.
constexpr int kForkSideOffset = 2;

// ---- Direction-map refinement ----------------------------------------------
// The low-flow map is closed with this many dilations, then as many erosions.
constexpr int kLowFlowClosingSteps = 2;
// Smallest squared length of the mean neighbour vector.
constexpr double kMinimumDirectionStrength = 0.2;
// Fewer valid neighbours make a block inconsistent.
constexpr int kConsistencyMinimumNeighbours = 3;
// A larger circular difference from the neighbours' mean makes a block inconsistent.
constexpr int kConsistencyMaximumDifference = 3;
// Valid neighbours needed to fill an invalid block when smoothing.
constexpr int kSmoothFillNeighbours = 7;
// Valid neighbours needed to replace a direction when smoothing.
constexpr int kSmoothReplaceNeighbours = 3;
// Sources (of the four axis directions) needed to interpolate a hole.
constexpr int kInterpolationMinimumSources = 2;
// Value of the outermost ring of blocks of the final direction map.
constexpr int kMarginDirection = -1;

// ---- High-curvature map ----------------------------------------------------
// Valid neighbours an invalid block needs for the vorticity test.
constexpr int kVorticityMinimumNeighbours = 7;
constexpr int kVorticityThreshold = 5;
constexpr int kCurvatureThreshold = 5;

// ---- Binarization ----------------------------------------------------------
// Each pass runs along all rows, then along all columns.
constexpr int kHoleFillingPasses = 3;

// ---- Minutiae scanning -----------------------------------------------------
// Block size used to expand the block maps into per-pixel maps for scanning.
constexpr int kScanBlockSize = 8;
// Reliability of a minutia outside and inside a low-flow block.
constexpr double kNormalFlowReliability = 0.99;
constexpr double kLowFlowReliability = 0.5;

// ---- High-curvature minutiae and loops --------------------------------------
// Half length of the contour traced around a hit in a high-curvature block.
constexpr int kHighCurvatureHalfLength = 14;
// Arm of the angle test, and distance of the two points whose midpoint must lie inside.
constexpr int kHighCurvatureArm = 7;
// Sharpest contour angle (pi/3) at or above which a high-curvature hit is dropped.
constexpr double kHighCurvatureMaxAngle = 1.0471975511965976;
// Loops of at most this many points are filled rather than turned into minutiae.
constexpr int kSmallLoopLength = 20;
// Smallest squared opposite-point distance below which a loop counts as narrow.
constexpr double kNarrowLoopDistance = 1.0;
// Ratio of largest to smallest squared opposite-point distance at which a loop is elongated.
constexpr double kElongatedLoopRatio = 2.25;
// pattern_index of the minutiae made from a loop.
constexpr int kLoopPatternIndex = 10;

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
