#include "detect/contrast_band.h"

#include <algorithm>

#include "detect/allocation.h"
#include "detect/block_maps.h"
#include "detect/geometry.h"

namespace ridgewise {

namespace {

constexpr int kN = params::kDftWindowSize;

}  // namespace

ContrastBand::ContrastBand(std::span<const std::uint8_t> padded, int pw, int ph, int origin_x)
    : padded_(padded), pw_(pw), ph_(ph), origin_x_(origin_x), groups_(std::max(0, (pw - origin_x) / kGroup))
{
}

int ContrastBand::count_band(int wy)
{
    if (counts_.empty() && !try_assign(counts_, static_cast<std::size_t>(groups_) * kBins))
        return kContrastBandNoMemory;
    std::fill(counts_.begin(), counts_.end(), std::uint16_t{0});
    for (int row = wy; row < wy + kN; ++row) {
        const std::uint8_t* pixel = padded_.data() + static_cast<std::ptrdiff_t>(row) * pw_ + origin_x_;
        for (int g = 0; g < groups_; ++g, pixel += kGroup) {
            std::uint16_t* bins = counts_.data() + static_cast<std::ptrdiff_t>(g) * kBins;
            // Levels above the 64 scanned ones are counted nowhere, as in the
            // window's own histogram where their bins are never read.
            for (int c = 0; c < kGroup; ++c)
                if (pixel[c] < kBins) ++bins[pixel[c]];
        }
    }
    band_row_ = wy;
    return 0;
}

int ContrastBand::is_low(int origin)
{
    const int wx = origin % pw_;
    const int wy = origin / pw_;
    const int first = (wx - origin_x_) / kGroup;
    if (wx < origin_x_ || (wx - origin_x_) % kGroup != 0 || first + 3 > groups_ || wy + kN > ph_)
        return window_is_low_contrast(origin, kN, padded_, pw_, ph_);
    if (wy != band_row_)
        if (const int rc = count_band(wy); rc != 0) return rc;

    std::uint16_t histogram[kBins];
    const std::uint16_t* a = counts_.data() + static_cast<std::ptrdiff_t>(first) * kBins;
    for (int b = 0; b < kBins; ++b)
        histogram[b] = static_cast<std::uint16_t>(a[b] + a[b + kBins] + a[b + 2 * kBins]);

    const int threshold = round_to_int(truncate_precision((kN * kN - 1) * params::kLowContrastPercentile));
    int low = -1;
    for (int bin = 0, sum = 0; bin < kBins; ++bin) {
        sum += histogram[bin];
        if (sum >= threshold) {
            low = bin;
            break;
        }
    }
    if (low < 0) return kNoLowContrastLevel;
    int high = -1;
    for (int bin = kBins - 1, sum = 0; bin >= 0; --bin) {
        sum += histogram[bin];
        if (sum >= threshold) {
            high = bin;
            break;
        }
    }
    if (high < 0) return kNoHighContrastLevel;
    return high - low < params::kLowContrastSpread ? 1 : 0;
}

}  // namespace ridgewise
