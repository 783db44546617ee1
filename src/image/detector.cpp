#include "image/detector.h"

#include "detect/candidate_set.h"
#include "detect/geometry.h"
#include "detect/minutia_pairs.h"

namespace ridgewise {

namespace {

constexpr int kUnderOneBlock = -80;    // narrower or lower than one 8 x 8 block
constexpr int kUnderDftWindow = -582;  // too small for the detector's windows

}  // namespace

Detector find_minutiae_detector()
{
    return [](DetectorOutput& out, std::span<const std::uint8_t> grey, int width, int height) {
        return find_minutiae(out, grey, width, height);
    };
}

bool is_image_too_small_status(int status)
{
    return status == kUnderOneBlock || status == kUnderDftWindow;
}

bool is_out_of_memory_status(int status)
{
    switch (status) {
        case kPadImageNoMemory:
        case kUnpaddedCopyNoMemory:
        case kNoMemoryForMinutia:
        case kSortNoMemoryForKeys:
        case kSortNoMemoryForSlots:
        case kSortedOrderNoMemory:
        case kListNoMemoryForRecord:
        case kListNoMemoryForSlots:
        case kListNoMemoryToGrow:
        case kDigitalLineNoMemoryX:
        case kDigitalLineNoMemoryY:
        case kCandidateSetNoMemory:
        case kRemovalNoMemory:
            return true;
        default:
            return false;
    }
}

}  // namespace ridgewise
