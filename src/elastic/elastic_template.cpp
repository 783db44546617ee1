// Turns a detector run into an elastic template. The detector's directions
// come in steps of 11.25 degrees; here each is refined by tracing the ridge
// (or valley) boundary a few steps from the minutia on both sides and taking
// the direction toward the mean of the points traced, kept only when it stays
// near the detector's. The quality says how trustworthy the block maps find
// the neighbourhood; the block directions go along as the print's flow map.
#include "elastic/elastic_template.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "detect/contour.h"
#include "detect/find_minutiae.h"

namespace ridgewise {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kContourReach = 8;  // boundary steps each way: about one ridge period
// A refined direction further than this from the detector's is not trusted.
constexpr double kMaxRefinement = 0.35;
constexpr int kQualityReach = 2;  // blocks on each side that speak for a minutia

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

// The direction from the feature into the ridge (or valley) that ends there:
// toward the mean of the boundary points up to `reach` steps away on either
// side, in the detector's image with y taken as growing upward. Negative when
// the boundary is too short.
double contour_direction(const DetectorOutput& outputs, const Minutia& m, int reach)
{
    Contour contour;
    if (contour_around_feature(contour, reach, m.x, m.y, m.edge_x, m.edge_y, outputs.binarized, outputs.bw,
                               outputs.bh) != 0 ||
        contour.count() != 2 * reach + 1)
        return -1;
    double mx = 0, my = 0;
    for (int k = 0; k < contour.count(); ++k) {
        mx += contour.xs[static_cast<std::size_t>(k)] - m.x;
        my += contour.ys[static_cast<std::size_t>(k)] - m.y;
    }
    if (mx == 0 && my == 0) return -1;
    return wrap(std::atan2(my, mx));
}

// The block directions resampled to the screen's cells. A block direction d
// runs at pi/2 + d pi/16 from +x toward the detector's growing rows, which is
// counter-clockwise on screen once rows are flipped.
void fill_flow(const DetectorOutput& outputs, ElasticTemplate& t)
{
    const BlockMaps& maps = outputs.maps;
    const auto cells = static_cast<std::size_t>(maps.mw) * static_cast<std::size_t>(maps.mh);
    if (t.width < 1 || t.height < 1 || maps.mw < 1 || maps.mh < 1 || maps.direction.size() < cells ||
        maps.low_contrast.size() < cells)
        return;
    t.flow_width = (t.width + kFlowCell - 1) / kFlowCell;
    t.flow_height = (t.height + kFlowCell - 1) / kFlowCell;
    t.flow.assign(static_cast<std::size_t>(t.flow_width) * static_cast<std::size_t>(t.flow_height), kNoFlow);
    for (int j = 0; j < t.flow_height; ++j) {
        const int row = t.height - 1 - std::min(j * kFlowCell + kFlowCell / 2, t.height - 1);
        const int by = std::min(row / kFlowCell, maps.mh - 1);
        for (int i = 0; i < t.flow_width; ++i) {
            const int bx = std::min(i, maps.mw - 1);
            const auto k = static_cast<std::size_t>(by) * static_cast<std::size_t>(maps.mw) +
                           static_cast<std::size_t>(bx);
            const int d = maps.direction[k];
            if (d < 0 || d > 15 || maps.low_contrast[k] != 0) continue;
            t.flow[static_cast<std::size_t>(j) * static_cast<std::size_t>(t.flow_width) +
                   static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((d + 8) % 16);
        }
    }
}

// Ridges crossed walking the straight line between two points of the
// binarized image (0 ridge), after Jiang and Yau: entries into a ridge, each
// new run needing two pixels so that a speck or a one-pixel gap does not count.
std::uint8_t ridges_between(const DetectorOutput& outputs, double x0, double y0, double x1, double y1)
{
    const double dx = x1 - x0, dy = y1 - y0;
    const int steps = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
    if (steps < 2) return 0;
    // Fixed point, 16 fraction bits, from the centre of the pixels: both ends
    // lie inside the image, and so does every point between.
    constexpr double kOne = 65536.0;
    std::int64_t x = std::llround((x0 + 0.5) * kOne), y = std::llround((y0 + 0.5) * kOne);
    const std::int64_t sx = std::llround(dx / steps * kOne), sy = std::llround(dy / steps * kOne);
    const auto w = static_cast<std::size_t>(outputs.bw);
    const auto last_x = static_cast<std::int64_t>(outputs.bw - 1),
               last_y = static_cast<std::int64_t>(outputs.bh - 1);
    const auto ridge_at = [&] {
        const std::int64_t px = std::clamp<std::int64_t>(x >> 16, 0, last_x);
        const std::int64_t py = std::clamp<std::int64_t>(y >> 16, 0, last_y);
        return outputs.binarized[static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px)] == 0;
    };
    bool on_ridge = ridge_at();
    bool previous = on_ridge;
    int entered = 0;
    for (int k = 1; k <= steps; ++k) {
        x += sx;
        y += sy;
        const bool here = ridge_at();
        if (here != on_ridge && here == previous) {
            on_ridge = here;
            entered += on_ridge;
        }
        previous = here;
    }
    return static_cast<std::uint8_t>(std::min(entered, static_cast<int>(kUnknownRidges) - 1));
}

// Each minutia's nearest neighbours (by the distance the matcher measures,
// nearer first, then by index) and the ridges between.
void count_ridges(const DetectorOutput& outputs, std::span<const Minutia> kept, ElasticTemplate& t)
{
    const auto n = t.minutiae.size();
    t.ridge_counts.assign(n * kRidgeCountLinks, {});
    std::vector<std::pair<float, int>> by_distance;
    for (std::size_t i = 0; i < n; ++i) {
        by_distance.clear();
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            const float dx = t.minutiae[j].x - t.minutiae[i].x;
            const float dy = t.minutiae[j].y - t.minutiae[i].y;
            by_distance.push_back({std::sqrt(dx * dx + dy * dy), static_cast<int>(j)});
        }
        const auto links = std::min<std::size_t>(by_distance.size(), kRidgeCountLinks);
        std::partial_sort(by_distance.begin(), by_distance.begin() + static_cast<std::ptrdiff_t>(links),
                          by_distance.end());
        for (std::size_t k = 0; k < kRidgeCountLinks; ++k) {
            ElasticRidgeCount& r = t.ridge_counts[i * kRidgeCountLinks + k];
            if (k >= links) {
                r = {static_cast<std::uint16_t>(i), kUnknownRidges};
                continue;
            }
            const auto j = static_cast<std::size_t>(by_distance[k].second);
            r.to = static_cast<std::uint16_t>(j);
            // A link both ends list is walked once, from the lower index.
            if (j < i) {
                const auto back = t.ridge_counts.begin() + static_cast<std::ptrdiff_t>(j * kRidgeCountLinks);
                const auto found = std::find_if(back, back + kRidgeCountLinks,
                                                [i](const ElasticRidgeCount& c) { return c.to == i; });
                if (found != back + kRidgeCountLinks) {
                    r.ridges = found->ridges;
                    continue;
                }
            }
            const Minutia& a = j < i ? kept[j] : kept[i];
            const Minutia& b = j < i ? kept[i] : kept[j];
            r.ridges = ridges_between(outputs, 0.5 * (a.x + a.edge_x), 0.5 * (a.y + a.edge_y),
                                      0.5 * (b.x + b.edge_x), 0.5 * (b.y + b.edge_y));
        }
    }
}

}  // namespace

ElasticTemplate make_elastic_template(const DetectorOutput& outputs)
{
    ElasticTemplate t;
    t.width = outputs.bw;
    t.height = outputs.bh;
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
        double fine = coarse;
        if (has_image) {
            const double traced = contour_direction(outputs, m, kContourReach);
            if (traced >= 0 && angle_gap(traced, coarse) <= kMaxRefinement) fine = traced;
        }
        e.direction = static_cast<float>(fine);
        if (!(e.direction < static_cast<float>(kTwoPi))) e.direction = 0.0f;
        e.kind = m.type == 1 ? MinutiaKind::ending : MinutiaKind::bifurcation;
        e.quality = minutia_quality(outputs.maps, m.x, m.y, m.reliability);
        t.minutiae.push_back(e);
    }
    fill_flow(outputs, t);
    if (has_image) count_ridges(outputs, kept, t);
    return t;
}

}  // namespace ridgewise
