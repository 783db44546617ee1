/*
 * Runs the whole detection pipeline in order. It pads and rescales the grey image, derives the
 * block maps from DFT tables built for this image, and binarizes along the ridge directions. It
 * then scans the binary image for minutiae and prunes false ones against the maps. The first
 * failing stage's code ends the run, and results gather in a local DetectorOutput that reaches the
 * caller only after the last stage. The binary image is switched to 1 = ridge for scanning and
 * pruning and then back to 0 / 255.
 */
#include "detect/find_minutiae.h"

#include <algorithm>

#include "detect/allocation.h"
#include "detect/binarize.h"
#include "detect/block_maps.h"
#include "detect/candidate_set.h"
#include "detect/parameters.h"
#include "detect/remove_false.h"
#include "detect/scan.h"
#include "detect/tables.h"

namespace ridgewise {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tables the block maps read; built per image because the grids carry its width.
struct MapTables {
    DirectionTable directions;
    DftWaveTable waves;
    RotatedGridSet dft_grids;
};

int build_map_tables(MapTables& tables, int iw, int ih, int pad)
{
    // The tables are built in order and the first nonzero code is returned. Only the grids depend
    // on iw, ih and pad.
    if (const int rc = build_direction_table(tables.directions, params::kDirectionCount); rc != 0) return rc;
    if (const int rc = build_dft_waves(tables.waves, params::kDftWaveCoefficients, params::kDftWaveCount,
                                       params::kDftWindowSize);
        rc != 0)
        return rc;
    return build_rotated_grids(tables.dft_grids, iw, ih, pad, params::kGridStartAngle,
                               params::kDirectionCount, params::kDftWindowSize, params::kDftWindowSize,
                               kOriginWindow);
}

// The padded 6-bit working image.
int prepare_padded_image(Bytes& padded, int& pw, int& ph, std::span<const std::uint8_t> grey, int iw, int ih,
                         int pad)
{
    if (pad > 0) {
        if (const int rc = pad_image(padded, pw, ph, grey, iw, ih, pad, params::kPadValue); rc != 0)
            return rc;
    } else {
        // Without padding, the grey bytes are still copied, so the caller's image is not modified
        // in place. grey must hold at least iw x ih bytes.
        if (!try_assign(padded, static_cast<std::size_t>(iw) * ih)) return kUnpaddedCopyNoMemory;
        std::copy_n(grey.begin(), padded.size(), padded.begin());
        pw = iw;
        ph = ih;
    }
    // The conversion runs after padding over all pw x ph bytes, so the pad value is rescaled
    // together with the image.
    to_six_bit(padded, pw, ph);
    return 0;
}

int compute_block_maps(BlockMaps& maps, const Bytes& padded, int pw, int ph, int iw, int ih, int pad,
                       int threads)
{
    MapTables tables;
    if (const int rc = build_map_tables(tables, iw, ih, pad); rc != 0) return rc;
    return make_block_maps(maps, padded, pw, ph, tables.directions, tables.waves, tables.dft_grids, threads);
}

int binarize(Bytes& binary, int& bw, int& bh, const Bytes& padded, int pw, int ph, int iw, int ih, int pad,
             const BlockMaps& maps, int threads)
{
    RotatedGridSet grids;
    // These grids differ from the DFT ones: they use the binarization grid size and kOriginCentre
    // instead of the DFT window and kOriginWindow.
    if (const int rc =
            build_rotated_grids(grids, iw, ih, pad, params::kGridStartAngle, params::kDirectionCount,
                                params::kBinarizeGridWidth, params::kBinarizeGridHeight, kOriginCentre);
        rc != 0)
        return rc;
    return binarize_along_ridges(binary, bw, bh, padded, pw, ph, maps.direction, maps.mw, maps.mh, grids,
                                 threads);
}

}  // namespace

int find_minutiae(DetectorOutput& out, std::span<const std::uint8_t> grey, int iw, int ih,
                  const DetectorOptions& options)
{
    if (const int rc = check_image_size(iw, ih); rc != 0) return rc;
    // One padding is chosen large enough for both the DFT windows and the binarization grids, so
    // both grid sets index the same padded image.
    const int pad = max_padding(params::kDftWindowSize, params::kDftWindowOffset, params::kBinarizeGridWidth,
                                params::kBinarizeGridHeight);

    Bytes padded;
    int pw = 0, ph = 0;
    if (const int rc = prepare_padded_image(padded, pw, ph, grey, iw, ih, pad); rc != 0) return rc;

    DetectorOutput result;
    if (const int rc = compute_block_maps(result.maps, padded, pw, ph, iw, ih, pad, options.threads); rc != 0)
        return rc;
    if (const int rc = binarize(result.binarized, result.bw, result.bh, padded, pw, ph, iw, ih, pad,
                                result.maps, options.threads);
        rc != 0)
        return rc;
    // The scan and prune stages index the binary image with iw and ih, so an image of any other
    // size is rejected.
    if (result.bw != iw || result.bh != ih) return kBinarySizeMismatch;

    // Scanning and removal work on 1 = ridge, 0 = background.
    threshold_bytes(1, 1, 0, result.binarized, iw, ih);
    // The list is created before scanning. scan_for_minutiae fills it, and prune_false_minutiae
    // then works on the same list and the same block maps.
    if (const int rc = result.minutiae.create(kMinutiaListInitialCapacity); rc != 0) return rc;
    const BlockMaps& maps = result.maps;
    if (const int rc = scan_for_minutiae(result.minutiae, result.binarized, iw, ih, maps.direction,
                                         maps.low_flow, maps.high_curvature, maps.mw, maps.mh);
        rc != 0)
        return rc;
    if (const int rc = prune_false_minutiae(result.minutiae, result.binarized, iw, ih, maps.direction,
                                            maps.low_flow, maps.high_curvature, maps.mw, maps.mh);
        rc != 0)
        return rc;
    // The first threshold turned each 0 byte into 1 and every other byte into 0. This one maps 1
    // to 0 and 0 to 255, giving the 0 ridge / 255 background form of DetectorOutput.
    threshold_bytes(1, 255, 0, result.binarized, iw, ih);

    // out changes only here, so after any earlier failure the caller's output is untouched.
    out = std::move(result);
    return 0;
}

std::string describe_detector_status(int status)
{
    switch (status) {
        case 0:
            return "success";
        case kImageTooSmall:
            return "the image is smaller than 8 pixels in width or height";
        case kImageBelowWindowReach:
            return "the image is smaller than 17 pixels in width or height";
        case kTooManyCandidates:
            return "the image holds more than " + std::to_string(kMaxHeldCandidates) +
                   " minutia candidates: it is noise or far larger than a fingerprint";
        case kBinarySizeMismatch:
            return "the binarized image differs in size from the input";
        case kNoLowContrastLevel:
        case kNoHighContrastLevel:
            return "no grey level reaches the contrast percentile";
        case kGridsBadOriginMode:
        case kGridsPadTooSmall:
        case kDftGridsNotSquare:
        case kBlockMapsGridsNotSquare:
            return "the detector's grids are inconsistent";
        default:
            break;
    }
    // Any negative code not listed above gets a generic failure text, and positive codes are
    // reported as unexpected.
    return status < 0 ? "the detector ran out of memory or failed in one of its stages" : "unexpected status";
}

int pad_image(std::vector<std::uint8_t>& out, int& pw, int& ph, std::span<const std::uint8_t> image, int w,
              int h, int pad, std::uint8_t value)
{
    // Example: w 100, h 80 and pad 12 give 124 x 104 bytes. Source row r lands at padded row r +
    // 12 starting at column 12, and the border keeps value.
    const int width = w + 2 * pad;
    const int height = h + 2 * pad;
    Bytes padded;
    // On allocation failure, out, pw and ph are all left unchanged.
    if (!try_assign(padded, static_cast<std::size_t>(width) * height, value)) return kPadImageNoMemory;
    for (int r = 0; r < h; ++r)
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(r) * w, w,
                    padded.begin() + static_cast<std::ptrdiff_t>(r + pad) * width + pad);
    out = std::move(padded);
    pw = width;
    ph = height;
    return 0;
}

namespace {

// Applies f to every byte, 64 at a time in a fixed-width loop the compiler
// vectorises, the rest one by one.
template <class F>
void map_bytes(std::span<std::uint8_t> bytes, F f)
{
    constexpr std::size_t kChunk = 64;
    std::size_t i = 0;
    // Full chunks are handled first: 130 bytes give two 64-byte passes and a tail of 2 bytes
    // handled one by one.
    for (; i + kChunk <= bytes.size(); i += kChunk)
        for (std::size_t j = 0; j < kChunk; ++j) bytes[i + j] = f(bytes[i + j]);
    for (; i < bytes.size(); ++i) bytes[i] = f(bytes[i]);
}

}  // namespace

void to_six_bit(std::span<std::uint8_t> image, int w, int h)
{
    map_bytes(image.first(static_cast<std::size_t>(w) * h),
              [](std::uint8_t v) { return static_cast<std::uint8_t>(v >> params::kGreyScalingShift); });
}

void threshold_bytes(int threshold, std::uint8_t low, std::uint8_t high, std::span<std::uint8_t> image, int w,
                     int h)
{
    map_bytes(image.first(static_cast<std::size_t>(w) * h),
              [=](std::uint8_t v) { return v < threshold ? low : high; });
}

}  // namespace ridgewise
