/*
 * Grows a ridge field by iterated oriented filtering. Each pixel's orientation and period are
 * quantised into 48 angle bins and 37 period bins, and the pixel keeps a pointer to the matching
 * kernel, which the bank builds on first request and keeps. A sparse set of random ±1 seeds is
 * then filtered pass after pass, amplified by the gain and clamped to [-1, 1], alternating between
 * two fields, so matching ridge waves spread outward from the seeds and saturate.
 */
#include "synth/ridge_growth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ridgewise::synth {

namespace {

constexpr int kRadius = 6;
constexpr int kSide = 2 * kRadius + 1;
constexpr int kTaps = kSide * kSide;
constexpr int kAngleBins = 48;
constexpr double kPeriodStep = 0.25;
constexpr double kMinPeriod = 5.0;
constexpr int kPeriodBins = 37;  // 5 .. 14 pixels
// The envelope is narrower across the ridge than along it.
constexpr double kSigmaAcross = 3.0;
constexpr double kSigmaAlong = 4.0;

// Gabor kernels for every (angle bin, period bin) pair, made when first used.
class KernelBank {
  public:
    KernelBank() : kernels_(kAngleBins * kPeriodBins), made_(kAngleBins * kPeriodBins, false) {}

    const std::vector<double>& kernel(int angle_bin, int period_bin)
    {
        // kernels_ is sized once in the constructor and never resized, so the address of every
        // slot stays fixed and the pointers kept by grow_ridges stay valid.
        const int slot = angle_bin * kPeriodBins + period_bin;
        if (!made_[slot]) {
            kernels_[slot] = make(angle_bin, period_bin);
            made_[slot] = true;
        }
        return kernels_[slot];
    }

  private:
    static std::vector<double> make(int angle_bin, int period_bin)
    {
        // Angle bins cover [0, pi) in steps of pi / 48.
        const double angle = std::numbers::pi * angle_bin / kAngleBins;
        const double period = kMinPeriod + kPeriodStep * period_bin;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        std::vector<double> wave(kTaps);
        std::vector<double> envelope(kTaps);
        double wave_sum = 0.0;
        double envelope_sum = 0.0;
        for (int dy = -kRadius; dy <= kRadius; ++dy) {
            for (int dx = -kRadius; dx <= kRadius; ++dx) {
                // across is the offset perpendicular to the bin angle; the cosine runs across, so
                // wave crests lie along the ridge direction.
                const double along = dx * c + dy * s;
                const double across = -dx * s + dy * c;
                const int i = (dy + kRadius) * kSide + dx + kRadius;
                envelope[i] = std::exp(-0.5 * (across * across / (kSigmaAcross * kSigmaAcross) +
                                               along * along / (kSigmaAlong * kSigmaAlong)));
                wave[i] = envelope[i] * std::cos(2.0 * std::numbers::pi * across / period);
                wave_sum += wave[i];
                envelope_sum += envelope[i];
            }
        }
        // No response to flat areas; unit response to a ridge wave of this period.
        double response = 0.0;
        for (int dy = -kRadius; dy <= kRadius; ++dy) {
            for (int dx = -kRadius; dx <= kRadius; ++dx) {
                const int i = (dy + kRadius) * kSide + dx + kRadius;
                // Removing envelope × (wave_sum / envelope_sum) makes the taps sum to zero, so a
                // flat input gives zero.
                wave[i] -= envelope[i] * wave_sum / envelope_sum;
                const double across = -dx * s + dy * c;
                response += wave[i] * std::cos(2.0 * std::numbers::pi * across / period);
            }
        }
        // Dividing by the response to an ideal cosine of this period makes that response exactly
        // 1, so a gain above 1 makes matching patterns grow.
        for (double& w : wave) w /= response;
        return wave;
    }

    std::vector<std::vector<double>> kernels_;
    std::vector<bool> made_;
};

double filter_at(const Field& source, int x, int y, const std::vector<double>& kernel)
{
    double sum = 0.0;
    const int w = source.width;
    // When the whole window lies inside the field, taps are read straight from memory; otherwise
    // taps outside the field are skipped, as if the field were zero there.
    if (x >= kRadius && y >= kRadius && x < w - kRadius && y < source.height - kRadius) {
        const double* row = &source.values[static_cast<std::size_t>(y - kRadius) * w + (x - kRadius)];
        const double* k = kernel.data();
        for (int dy = 0; dy < kSide; ++dy, row += w, k += kSide) {
            for (int dx = 0; dx < kSide; ++dx) sum += k[dx] * row[dx];
        }
        return sum;
    }
    for (int dy = -kRadius; dy <= kRadius; ++dy) {
        for (int dx = -kRadius; dx <= kRadius; ++dx) {
            if (source.contains(x + dx, y + dy)) {
                sum += kernel[(dy + kRadius) * kSide + dx + kRadius] * source.at(x + dx, y + dy);
            }
        }
    }
    return sum;
}

}  // namespace

Field grow_ridges(const Field& orientation, const Field& period, Random& random,
                  const GrowthSettings& settings)
{
    const int width = orientation.width;
    const int height = orientation.height;
    KernelBank bank;
    std::vector<const std::vector<double>*> kernel_at(orientation.values.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Angles near pi round to bin 48, and the modulo wraps them to 0: 3.1 rad gives 47.4,
            // so bin 47, while 3.13 gives 47.8, which rounds to 48, so bin 0.
            const int a =
                static_cast<int>(std::lround(orientation.at(x, y) / std::numbers::pi * kAngleBins)) %
                kAngleBins;
            // Out-of-range periods are clamped to the end bins; e.g. 7.1 pixels gives 8.4, so bin
            // 8, the 7.0-pixel kernel.
            const int p =
                std::clamp(static_cast<int>(std::lround((period.at(x, y) - kMinPeriod) / kPeriodStep)), 0,
                           kPeriodBins - 1);
            kernel_at[static_cast<std::size_t>(y) * width + x] = &bank.kernel(a, p);
        }
    }

    Field current(width, height);
    // E.g. 400 × 400 with spacing 28: 160000 / 784 = 204.08, truncated to 204 seeds; never fewer
    // than one.
    const int seeds =
        std::max(1, static_cast<int>(width * height / (settings.seed_spacing * settings.seed_spacing)));
    for (int i = 0; i < seeds; ++i) {
        // Two seeds may land on the same pixel, the later one winning; all other pixels start at
        // zero.
        current.at(random.integer(0, width - 1), random.integer(0, height - 1)) =
            random.chance(0.5) ? 1.0 : -1.0;
    }

    Field next(width, height);
    // Each pass reads only current and writes only next, so the scan order within a pass does not
    // matter; with zero iterations the seed field itself is returned.
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double v =
                    settings.gain *
                    filter_at(current, x, y, *kernel_at[static_cast<std::size_t>(y) * width + x]);
                next.at(x, y) = std::clamp(v, -1.0, 1.0);
            }
        }
        // After the swap, current holds the pass just computed.
        std::swap(current, next);
    }
    return current;
}

}  // namespace ridgewise::synth
