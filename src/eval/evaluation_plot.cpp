/*
 * Renders one SVG report with two equal panels side by side. On the left are the genuine and
 * impostor score histograms, as shares of each list, with the decision threshold dashed. On the
 * right is the DET curve on log axes, with markers for the equal error rate and the threshold's
 * operating point. evaluation_plot_svg writes the title and hands one SvgWriter to each panel in
 * turn; the panels share top, height and width and differ only in their left edge.
 */
#include "eval/evaluation_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "eval/svg_writer.h"

namespace ridgewise {

namespace {

constexpr double kWidth = 980, kHeight = 470;
constexpr double kPlotTop = 60, kPlotHeight = 340;
constexpr double kLeftX = 70, kRightX = 580, kPlotWidth = 360;
// On log axes a straight join in rate space is curved, so each segment between two curve points is
// drawn as 16 short pieces.
constexpr int kSegmentSteps = 16;
constexpr const char* kGenuineColour = "#1b7837";
constexpr const char* kImpostorColour = "#c51b7d";
constexpr const char* kAxisStyle = R"(stroke="#333" stroke-width="1")";
constexpr const char* kGridStyle = R"(stroke="#ddd" stroke-width="1")";

std::string percent_text(double fraction)
{
    char buffer[32];
    const double p = fraction * 100.0;
    // Whole percentages and 0 print in shortest form ("50%", "0%"), and smaller ones with two
    // significant digits, so a fraction of 1e-5 prints as "0.001%".
    if (p >= 1.0 || p == 0.0)
        std::snprintf(buffer, sizeof buffer, "%g%%", p);
    else
        std::snprintf(buffer, sizeof buffer, "%.2g%%", p);
    return buffer;
}

// Two decimals, for the figures written next to markers.
std::string rate_label(double fraction)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f%%", fraction * 100.0);
    return buffer;
}

// A round step giving about `ticks` intervals over `range`.
double nice_step(double range, int ticks)
{
    // Steps are 1, 2, 5 or 10 times the power of ten at or below the raw step. For example, a
    // range of 0.23 over 5 ticks gives raw 0.046, magnitude 0.01 and step 0.05; the range must be
    // positive for the logarithm.
    const double raw = range / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * magnitude) return m * magnitude;
    return 10.0 * magnitude;
}

struct Histogram {
    int bin_width = 1;
    int bins = 1;
    std::vector<double> genuine, impostor;  // fraction of each class per bin
};

Histogram histogram(std::span<const int> genuine, std::span<const int> impostor)
{
    int top = 0;
    for (int s : genuine) top = std::max(top, s);
    for (int s : impostor) top = std::max(top, s);
    Histogram h;
    // Keeps at most 60 bins: a highest score of 59 gives width 1 and 60 bins, and 120 gives width
    // 3 and 41 bins. Empty lists still get one bin.
    h.bin_width = std::max(1, (top + 60) / 60);
    h.bins = top / h.bin_width + 1;
    const auto fill = [&h](std::span<const int> scores, std::vector<double>& out) {
        out.assign(static_cast<std::size_t>(h.bins), 0.0);
        // Negative scores fall into the first bin, and dividing by at least 1 leaves an empty list
        // as all zeros.
        for (int s : scores) out[static_cast<std::size_t>(std::max(s, 0) / h.bin_width)] += 1.0;
        for (double& v : out) v /= std::max<std::size_t>(scores.size(), 1);
    };
    fill(genuine, h.genuine);
    fill(impostor, h.impostor);
    return h;
}

void draw_distributions(SvgWriter& svg, const PlotData& data)
{
    const Histogram h = histogram(data.genuine, data.impostor);
    double peak = 0.0;
    for (double v : h.genuine) peak = std::max(peak, v);
    for (double v : h.impostor) peak = std::max(peak, v);
    // A floor of 1 % keeps the step positive and gives empty data an axis. y_max is the peak
    // rounded up to a whole step, so a peak of 0.23 gets step 0.05 and top 0.25.
    const double y_step = nice_step(std::max(peak, 0.01), 5);
    const double y_max = std::ceil(std::max(peak, 0.01) / y_step) * y_step;
    // Wide enough to show where the threshold lies even when every score is below it.
    const double x_max = std::max(static_cast<double>(h.bins) * h.bin_width, data.threshold + 1.0);
    const auto px = [&](double score) { return kLeftX + score / x_max * kPlotWidth; };
    const auto py = [&](double fraction) { return kPlotTop + kPlotHeight - fraction / y_max * kPlotHeight; };

    // Half a step of slack lets the top line through despite rounding in the repeated additions.
    for (double y = 0.0; y <= y_max + y_step / 2; y += y_step) {
        svg.line(kLeftX, py(y), kLeftX + kPlotWidth, py(y), kGridStyle);
        svg.text(kLeftX - 6, py(y) + 4, percent_text(y), "end");
    }
    // Scores are integers, so ticks are never closer than 1 apart.
    const double x_step = std::max(1.0, nice_step(x_max, 8));
    for (double x = 0.0; x <= x_max + 0.5; x += x_step) {
        svg.line(px(x), kPlotTop + kPlotHeight, px(x), kPlotTop + kPlotHeight + 5, kAxisStyle);
        svg.text(px(x), kPlotTop + kPlotHeight + 18, svg_number(x), "middle");
    }
    // The outline runs from the origin along the top of every bin and back to the baseline at the
    // last bin's right edge. Impostors are drawn first so the genuine fill lies over them.
    const auto bars = [&](const std::vector<double>& fractions, const char* colour) {
        std::vector<std::pair<double, double>> outline{{px(0), py(0)}};
        for (std::size_t b = 0; b < fractions.size(); ++b) {
            const double left = static_cast<double>(b) * h.bin_width;
            outline.emplace_back(px(left), py(fractions[b]));
            outline.emplace_back(px(left + h.bin_width), py(fractions[b]));
        }
        outline.emplace_back(px(static_cast<double>(h.bins) * h.bin_width), py(0));
        svg.polygon(outline, std::string("fill=\"") + colour + R"(" fill-opacity="0.35" stroke=")" + colour +
                                 R"(" stroke-width="1.5")");
    };
    bars(h.impostor, kImpostorColour);
    bars(h.genuine, kGenuineColour);
    // x_max is at least threshold + 1, so only a negative threshold is left out.
    if (data.threshold >= 0 && data.threshold <= x_max) {
        svg.line(px(data.threshold), kPlotTop, px(data.threshold), kPlotTop + kPlotHeight,
                 R"(stroke="#333" stroke-dasharray="5,4")");
        svg.text(px(data.threshold) + 4, kPlotTop + 12, "threshold " + std::to_string(data.threshold));
    }
    svg.rect(kLeftX, kPlotTop, kPlotWidth, kPlotHeight, R"(fill="none" stroke="#333")");
    svg.text(kLeftX + kPlotWidth / 2, kPlotTop - 12, "Score distributions", "middle",
             R"(font-weight="bold")");
    svg.text(kLeftX + kPlotWidth / 2, kPlotTop + kPlotHeight + 38,
             h.bin_width == 1 ? "match score" : "match score (bins of " + std::to_string(h.bin_width) + ")",
             "middle");
    svg.vertical_text(kLeftX - 52, kPlotTop + kPlotHeight / 2, "share of comparisons");

    const double legend_x = kLeftX + kPlotWidth - 150;
    svg.rect(legend_x, kPlotTop + 24, 12, 12,
             std::string("fill=\"") + kGenuineColour + R"(" fill-opacity="0.35" stroke=")" + kGenuineColour +
                 "\"");
    svg.text(legend_x + 18, kPlotTop + 34, "genuine (" + std::to_string(data.genuine.size()) + ")");
    svg.rect(legend_x, kPlotTop + 44, 12, 12,
             std::string("fill=\"") + kImpostorColour + R"(" fill-opacity="0.35" stroke=")" +
                 kImpostorColour + "\"");
    svg.text(legend_x + 18, kPlotTop + 54, "impostor (" + std::to_string(data.impostor.size()) + ")");
}

void draw_det(SvgWriter& svg, const PlotData& data)
{
    // Down to a decade below the finest rate either list can show.
    const std::size_t most = std::max<std::size_t>({data.genuine.size(), data.impostor.size(), 1});
    // Goes one decade below the larger list's finest rate, never fewer than 2. For example, 5000
    // comparisons give ceil(log10 5000) + 1 = 5 decades, so the lowest line is 1e-5.
    const int decades = std::max(2, static_cast<int>(std::ceil(std::log10(static_cast<double>(most)))) + 1);
    const double low = std::pow(10.0, -decades);
    // Maps a rate to 0..1 across the decades, with low going to 0 and 1 to 1. x grows rightward
    // with FMR, y upward with FNMR.
    const auto scale = [&](double rate) { return (std::log10(std::max(rate, low)) + decades) / decades; };
    const auto px = [&](double fmr) { return kRightX + scale(fmr) * kPlotWidth; };
    const auto py = [&](double fnmr) { return kPlotTop + kPlotHeight - scale(fnmr) * kPlotHeight; };

    for (int d = 0; d <= decades; ++d) {
        const double rate = std::pow(10.0, -d);
        svg.line(px(rate), kPlotTop, px(rate), kPlotTop + kPlotHeight, kGridStyle);
        svg.line(kRightX, py(rate), kRightX + kPlotWidth, py(rate), kGridStyle);
        svg.text(px(rate), kPlotTop + kPlotHeight + 18, percent_text(rate), "middle");
        svg.text(kRightX - 6, py(rate) + 4, percent_text(rate), "end");
    }
    // Draws the diagonal where FMR equals FNMR; the EER marker, drawn at (eer, eer), sits on it.
    svg.line(px(low), py(low), px(1.0), py(1.0), R"(stroke="#999" stroke-dasharray="2,3")");

    // Without rates, or with an empty curve, only the grid, diagonal, frame and labels are drawn.
    if (data.rates && !data.rates->curve.empty()) {
        // Between two observed thresholds the rates are joined linearly, as the
        // equal error rate is, so that its marker lies on the curve.
        std::vector<std::pair<double, double>> points;
        const auto& curve = data.rates->curve;
        for (std::size_t k = 0; k < curve.size(); ++k) {
            if (k > 0) {
                const RatePoint& a = curve[k - 1];
                const RatePoint& b = curve[k];
                for (int step = 1; step < kSegmentSteps; ++step) {
                    const double t = static_cast<double>(step) / kSegmentSteps;
                    points.emplace_back(px(a.fmr + t * (b.fmr - a.fmr)), py(a.fnmr + t * (b.fnmr - a.fnmr)));
                }
            }
            points.emplace_back(px(curve[k].fmr), py(curve[k].fnmr));
        }
        svg.polyline(points, R"(fill="none" stroke="#2166ac" stroke-width="2")");
        const double eer = data.rates->eer.rate;
        svg.circle(px(eer), py(eer), 5, R"(fill="none" stroke="#b2182b" stroke-width="2")");
        // Labels near the right edge go to the left of their marker.
        const bool left = px(eer) > kRightX + kPlotWidth - 110;
        svg.text(px(eer) + (left ? -8 : 8), py(eer) + 20, "EER " + rate_label(eer), left ? "end" : "start");
        const RatePoint& at = data.rates->at_threshold;
        svg.circle(px(at.fmr), py(at.fnmr), 4, R"(fill="#333")");
        // Its figures in a corner, where they never sit on the curve's steep left end.
        svg.circle(kRightX + 14, kPlotTop + kPlotHeight - 30, 4, R"(fill="#333")");
        svg.text(kRightX + 24, kPlotTop + kPlotHeight - 26,
                 "threshold " + std::to_string(at.threshold) + ": FMR " + rate_label(at.fmr) + ", FNMR " +
                     rate_label(at.fnmr));
    }
    svg.rect(kRightX, kPlotTop, kPlotWidth, kPlotHeight, R"(fill="none" stroke="#333")");
    svg.text(kRightX + kPlotWidth / 2, kPlotTop - 12, "DET curve", "middle", R"(font-weight="bold")");
    svg.text(kRightX + kPlotWidth / 2, kPlotTop + kPlotHeight + 38, "FMR (false match rate)", "middle");
    svg.vertical_text(kRightX - 52, kPlotTop + kPlotHeight / 2, "FNMR (false non-match rate)");
    // Rates of 0 cannot sit on a log axis, so scale clamps them to `low`, and this note tells the
    // reader.
    svg.text(kRightX + kPlotWidth - 6, kPlotTop + kPlotHeight - 8, "rates of 0 drawn at " + percent_text(low),
             "end", R"(fill="#777" font-size="10")");
}

}  // namespace

// Draws the title first, then the two panels; each panel draws its own frame, axes and labels.
std::string evaluation_plot_svg(const PlotData& data)
{
    SvgWriter svg(kWidth, kHeight);
    svg.text(kWidth / 2, 24, data.title, "middle", R"(font-size="15" font-weight="bold")");
    draw_distributions(svg, data);
    draw_det(svg, data);
    return svg.finish();
}

}  // namespace ridgewise
