/*
 * Draws a DET comparison as one SVG document. It is a square plot with log-scaled FMR and FNMR
 * axes and a grey grid line and label per decade. Each series gets a coloured polyline of its rate
 * curve and a legend row with its name and, when rates are known, its equal error rate. The number
 * of decades comes from the largest impostor count among the series, so all curves share one
 * scale.
 */
#include "eval/det_comparison_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "eval/svg_writer.h"

namespace ridgewise {

namespace {

constexpr double kWidth = 560, kHeight = 520;
constexpr double kLeft = 80, kTop = 60, kSide = 400;
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd"};

}  // namespace

std::string det_comparison_svg(std::span<const DetSeries> series, const std::string& title)
{
    std::size_t most = 10;
    for (const DetSeries& s : series) most = std::max(most, s.impostors);
    // The count floor of 10 keeps at least 2 decades. For example, 5000 impostors give ceil(log10
    // 5000) = 4 decades, so the lowest line is 1e-4, and 10 impostors give 2.
    const int decades = std::max(2, static_cast<int>(std::ceil(std::log10(static_cast<double>(most)))));
    const double low = std::pow(10.0, -decades);
    // 0 at the top-left corner's FMR 10^-decades; rates of 0 sit on the lowest line.
    const auto place = [&](double rate) { return (std::log10(std::max(rate, low)) + decades) / decades; };

    SvgWriter svg(kWidth, kHeight);
    svg.text(kWidth / 2, 28, title, "middle", R"(font-weight="bold")");
    svg.rect(kLeft, kTop, kSide, kSide, R"(fill="none" stroke="black")");
    for (int d = 0; d <= decades; ++d) {
        const double at = static_cast<double>(d) / decades * kSide;
        const std::string label = d == decades ? "1" : "1e-" + std::to_string(decades - d);
        svg.line(kLeft + at, kTop, kLeft + at, kTop + kSide, R"(stroke="#ddd")");
        svg.line(kLeft, kTop + kSide - at, kLeft + kSide, kTop + kSide - at, R"(stroke="#ddd")");
        svg.text(kLeft + at, kTop + kSide + 16, label, "middle");
        svg.text(kLeft - 6, kTop + kSide - at + 4, label, "end");
    }
    svg.text(kLeft + kSide / 2, kTop + kSide + 36, "FMR (false-match rate)", "middle");
    svg.vertical_text(kLeft - 52, kTop + kSide / 2, "FNMR (false non-match rate)");
    for (std::size_t k = 0; k < series.size(); ++k) {
        const DetSeries& s = series[k];
        // Four colours cycle, so a fifth series reuses the first.
        const std::string colour = kColours[k % std::size(kColours)];
        // A series without rates still gets a legend row, but no curve and no EER.
        if (s.rates) {
            std::vector<std::pair<double, double>> points;
            for (const RatePoint& p : s.rates->curve)
                points.emplace_back(kLeft + place(p.fmr) * kSide, kTop + kSide - place(p.fnmr) * kSide);
            svg.polyline(points, R"(fill="none" stroke-width="2" stroke=")" + colour + "\"");
        }
        // Legend rows stack 18 px apart, inside the square near its top-right corner.
        const double y = kTop + 20 + 18 * static_cast<double>(k);
        svg.line(kLeft + kSide - 150, y - 4, kLeft + kSide - 125, y - 4,
                 R"(stroke-width="2" stroke=")" + colour + "\"");
        std::string label = s.name;
        if (s.rates) {
            char eer[32];
            std::snprintf(eer, sizeof eer, " (EER %.2f %%)", s.rates->eer.rate * 100.0);
            label += eer;
        }
        svg.text(kLeft + kSide - 120, y, label);
    }
    return svg.finish();
}

}  // namespace ridgewise
