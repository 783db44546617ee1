// Turns a detector run into an elastic template. The detector's directions
// come in steps of 11.25 degrees; here each is refined from the ridge flow
// around the minutia (the dominant gradient orientation of the binarized image
// over a small disc, as in Kass and Witkin's structure-tensor estimate), kept
// on the side the detector chose. The quality says how trustworthy the block
// maps find the neighbourhood.
#include "elastic/elastic_template.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "detect/find_minutiae.h"

namespace ridgewise {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kFlowRadius = 9;  // about one and a half ridge periods at 500 dpi
// A refined direction further than this from the detector's is not trusted.
constexpr double kMaxRefinement = 0.35;
constexpr int kQualityReach = 2;  // blocks on each side that speak for a minutia

struct Binary {
    const std::vector<std::uint8_t>& pixels;
    int width;
    int height;

    int at(int x, int y) const
    {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)] == 0
                   ? 1
                   : 0;
    }
};

double wrap(double angle)
{
    angle = std::fmod(angle, kTwoPi);
    return angle < 0 ? angle + kTwoPi : angle;
}

// Smallest unsigned difference of two angles, 0..pi.
double angle_gap(double a, double b)
{
    const double d = std::fabs(wrap(a - b));
    return std::min(d, kTwoPi - d);
}

// The ridge orientation (mod pi) around (cx, cy), in the detector's image
// with y taken as growing upward, or the coarse angle when the flow is unclear.
double refined_direction(const Binary& image, int cx, int cy, double coarse)
{
    double gxx = 0, gyy = 0, gxy = 0;
    for (int dy = -kFlowRadius; dy <= kFlowRadius; ++dy) {
        for (int dx = -kFlowRadius; dx <= kFlowRadius; ++dx) {
            const int r2 = dx * dx + dy * dy;
            if (r2 > kFlowRadius * kFlowRadius) continue;
            const int x = cx + dx, y = cy + dy;
            // Sobel on the 0/1 ridge image.
            const int gx = (image.at(x + 1, y - 1) + 2 * image.at(x + 1, y) + image.at(x + 1, y + 1)) -
                           (image.at(x - 1, y - 1) + 2 * image.at(x - 1, y) + image.at(x - 1, y + 1));
            const int gy = (image.at(x - 1, y + 1) + 2 * image.at(x, y + 1) + image.at(x + 1, y + 1)) -
                           (image.at(x - 1, y - 1) + 2 * image.at(x, y - 1) + image.at(x + 1, y - 1));
            const double w = 1.0 - static_cast<double>(r2) / ((kFlowRadius + 1) * (kFlowRadius + 1));
            gxx += w * gx * gx;
            gyy += w * gy * gy;
            gxy += w * gx * gy;
        }
    }
    const double spread = std::hypot(gxx - gyy, 2 * gxy);
    if (spread <= 0.2 * (gxx + gyy)) return coarse;
    // Ridges run across the dominant gradient.
    const double ridge = 0.5 * std::atan2(2 * gxy, gxx - gyy) + std::numbers::pi / 2;
    const double one_way = wrap(ridge);
    const double fine =
        angle_gap(one_way, coarse) <= std::numbers::pi / 2 ? one_way : wrap(one_way + std::numbers::pi);
    return angle_gap(fine, coarse) <= kMaxRefinement ? fine : coarse;
}

std::uint8_t minutia_quality(const BlockMaps& maps, int x, int y, double reliability)
{
    if (maps.mw <= 0 || maps.mh <= 0) return 0;
    const int bx = std::min(x / 8, maps.mw - 1);
    const int by = std::min(y / 8, maps.mh - 1);
    double blocks = 0, weak = 0;
    for (int j = by - kQualityReach; j <= by + kQualityReach; ++j) {
        for (int i = bx - kQualityReach; i <= bx + kQualityReach; ++i) {
            blocks += 1;
            // Outside the image counts as no print at all.
            if (i < 0 || j < 0 || i >= maps.mw || j >= maps.mh) {
                weak += 1;
                continue;
            }
            const auto k =
                static_cast<std::size_t>(j) * static_cast<std::size_t>(maps.mw) + static_cast<std::size_t>(i);
            if (maps.low_contrast[k] != 0 || maps.direction[k] < 0) {
                weak += 1;
            } else {
                weak += 0.5 * maps.low_flow[k] + 0.3 * maps.high_curvature[k];
            }
        }
    }
    double quality = 100.0 * (1.0 - weak / blocks);
    if (reliability < 0.9) quality *= 0.7;
    return static_cast<std::uint8_t>(std::clamp(std::lround(quality), 0L, 100L));
}

}  // namespace

ElasticTemplate make_elastic_template(const DetectorOutput& outputs)
{
    ElasticTemplate t;
    t.width = outputs.bw;
    t.height = outputs.bh;
    const Binary image{outputs.binarized, outputs.bw, outputs.bh};
    const bool has_image = outputs.bw > 0 && outputs.bh > 0 &&
                           outputs.binarized.size() >=
                               static_cast<std::size_t>(outputs.bw) * static_cast<std::size_t>(outputs.bh);
    const auto kept = outputs.minutiae.items().first(std::min<std::size_t>(
        outputs.minutiae.items().size(), static_cast<std::size_t>(kMaxElasticMinutiae)));
    t.minutiae.reserve(kept.size());
    for (const Minutia& m : kept) {
        ElasticMinutia e;
        // Halfway between the feature pixel and its edge pixel: where the ridge
        // actually ends or forks. Rows are flipped to the screen's top-down order.
        const double x = 0.5 * (m.x + m.edge_x);
        const double y = 0.5 * (m.y + m.edge_y);
        e.x = static_cast<float>(std::clamp(x, 0.0, std::max(0.0, t.width - 1.0)));
        e.y = static_cast<float>(std::clamp(t.height - 1.0 - y, 0.0, std::max(0.0, t.height - 1.0)));
        // Direction step 0 points toward smaller rows of the detector's image,
        // which is down the screen; steps grow clockwise there, so counter-
        // clockwise on screen.
        const double coarse = wrap(m.direction * std::numbers::pi / 16.0 - std::numbers::pi / 2);
        const double fine = has_image ? refined_direction(image, m.x, m.y, coarse) : coarse;
        e.direction = static_cast<float>(fine);
        if (!(e.direction < static_cast<float>(kTwoPi))) e.direction = 0.0f;
        e.kind = m.type == 1 ? MinutiaKind::ending : MinutiaKind::bifurcation;
        e.quality = minutia_quality(outputs.maps, m.x, m.y, m.reliability);
        t.minutiae.push_back(e);
    }
    return t;
}

}  // namespace ridgewise
