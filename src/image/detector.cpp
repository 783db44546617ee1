/*
 * Adapts find_minutiae to the Detector callable that the preparation step invokes. It also sorts
 * the detector's integer statuses into two classes a user can be told about: images below the
 * detector's smallest size, and allocations that failed.
 */
#include "image/detector.h"

#include <algorithm>
#include <iterator>

#include "detect/binarize.h"
#include "detect/block_lanes.h"
#include "detect/block_maps.h"
#include "detect/candidate_set.h"
#include "detect/contour.h"
#include "detect/curvature.h"
#include "detect/find_minutiae.h"
#include "detect/geometry.h"
#include "detect/high_curvature.h"
#include "detect/minutia_pairs.h"
#include "detect/records.h"
#include "detect/refine_directions.h"
#include "detect/remove_false.h"
#include "detect/remove_shapes.h"
#include "detect/scan.h"
#include "detect/tables.h"

namespace ridgewise {

namespace {

constexpr int kUnderOneBlock = -80;    // narrower or lower than one 8 x 8 block
constexpr int kUnderDftWindow = -582;  // too small for the detector's windows

}  // namespace

Detector find_minutiae_detector(DetectorOptions options)
{
    // The options are captured by value, so every call of the returned detector uses the options
    // given here, whatever later happens to the caller's copy.
    return [options](DetectorOutput& out, std::span<const std::uint8_t> grey, int width, int height) {
        return find_minutiae(out, grey, width, height, options);
    };
}

bool is_image_too_small_status(int status)
{
    // Only these two codes mean a too-small image; every other status, success included, gives
    // false.
    return status == kUnderOneBlock || status == kUnderDftWindow;
}

// The out-of-memory codes are spread over each stage's own constants, so the status is matched
// against a fixed table of them by linear search.
bool is_out_of_memory_status(int status)
{
    // Every stage's own code for an allocation that failed.
    static constexpr int kNoMemoryCodes[] = {
        kDirectionTableNoMemoryRecord,
        kDirectionTableNoMemoryCos,
        kDirectionTableNoMemorySin,
        kDftWavesNoMemoryRecord,
        kDftWavesNoMemoryPointers,
        kDftWavesNoMemoryWave,
        kDftWavesNoMemoryCos,
        kDftWavesNoMemorySin,
        kGridsNoMemoryRecord,
        kGridsNoMemoryPointers,
        kGridsNoMemoryGrid,
        kBlockOffsetsNoMemory,
        kRowSumsNoMemory,
        kPadImageNoMemory,
        kChainCodesNoMemory,
        kContourNoMemoryX,
        kContourNoMemoryY,
        kContourNoMemoryEdgeX,
        kContourNoMemoryEdgeY,
        kNoMemoryForMinutia,
        kShapeNoMemoryForRows,
        kShapeNoMemoryForColumns,
        kExtremaNoMemory,
        kSortNoMemoryForKeys,
        kSortNoMemoryForSlots,
        kSortedOrderNoMemory,
        kDigitalLineNoMemoryX,
        kDigitalLineNoMemoryY,
        kListNoMemoryForRecord,
        kListNoMemoryForSlots,
        kListNoMemoryToGrow,
        kInterpolationNoMemory,
        kCurvatureMapNoMemory,
        kDirectionMapNoMemory,
        kLowContrastMapNoMemory,
        kLowFlowMapNoMemory,
        kUnpaddedCopyNoMemory,
        kPixelMapNoMemory,
        kBinaryImageNoMemory,
        kIslandsNoMemory,
        kSideNoMemory,
        kHooksNoMemory,
        kOverlapsNoMemory,
        kClosingNoMemoryFirst,
        kClosingNoMemorySecond,
        kCandidateSetNoMemory,
        kRemovalNoMemory,
        kLanePlanesNoMemory,
    };
    // std::find yields the end iterator when no entry equals the status, which makes the result
    // false.
    return std::find(std::begin(kNoMemoryCodes), std::end(kNoMemoryCodes), status) !=
           std::end(kNoMemoryCodes);
}

}  // namespace ridgewise
