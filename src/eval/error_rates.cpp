/*
 * Turns genuine and impostor score lists into verification error rates. rate_curve sorts copies of
 * both lists, takes every distinct score plus one above the highest as thresholds, and walks both
 * lists once. equal_error_rate reads that curve twice: once to interpolate where FMR and FNMR
 * cross, then to fill the bracket around that crossing. lowest_fnmr_at_fmr picks operating points
 * by exact counts, and error_rates runs all of these on one pair of lists.
 */
#include "eval/error_rates.h"

#include <algorithm>
#include <cassert>

namespace ridgewise {

namespace {

RatePoint point_from_counts(int threshold, std::size_t false_matches, std::size_t false_non_matches,
                            std::size_t genuine, std::size_t impostor)
{
    RatePoint p;
    p.threshold = threshold;
    p.false_matches = false_matches;
    p.false_non_matches = false_non_matches;
    p.fmr = impostor == 0 ? 0.0 : static_cast<double>(false_matches) / static_cast<double>(impostor);
    p.fnmr = genuine == 0 ? 0.0 : static_cast<double>(false_non_matches) / static_cast<double>(genuine);
    return p;
}

}  // namespace

std::vector<RatePoint> rate_curve(std::span<const int> genuine, std::span<const int> impostor)
{
    std::vector<RatePoint> curve;
    if (genuine.empty() || impostor.empty()) return curve;
    std::vector<int> g(genuine.begin(), genuine.end()), im(impostor.begin(), impostor.end());
    std::sort(g.begin(), g.end());
    std::sort(im.begin(), im.end());
    std::vector<int> thresholds;
    std::merge(g.begin(), g.end(), im.begin(), im.end(), std::back_inserter(thresholds));
    thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
    // Example: genuine {3, 5} and impostor {1, 3} give thresholds {1, 3, 5, 6}. The first
    // threshold, the lowest score, accepts everything (FMR 1, FNMR 0), and the added 6 accepts
    // nothing, so the curve ends at FMR 0, FNMR 1.
    thresholds.push_back(thresholds.back() + 1);

    // Both lists sorted: walk them once as the threshold rises.
    std::size_t below_g = 0, below_i = 0;
    for (int t : thresholds) {
        while (below_g < g.size() && g[below_g] < t) ++below_g;
        while (below_i < im.size() && im[below_i] < t) ++below_i;
        // Impostors at or above t are false matches, and genuine scores strictly below t are false
        // non-matches. In the example, t = 3 gives FMR 1/2, FNMR 0, and t = 5 gives FMR 0, FNMR
        // 1/2.
        curve.push_back(point_from_counts(t, im.size() - below_i, below_g, g.size(), im.size()));
    }
    return curve;
}

RatePoint rates_at(std::span<const int> genuine, std::span<const int> impostor, int threshold)
{
    const auto below = static_cast<std::size_t>(
        std::count_if(genuine.begin(), genuine.end(), [threshold](int s) { return s < threshold; }));
    const auto above = static_cast<std::size_t>(
        std::count_if(impostor.begin(), impostor.end(), [threshold](int s) { return s >= threshold; }));
    return point_from_counts(threshold, above, below, genuine.size(), impostor.size());
}

namespace {

// t1: the last threshold with FNMR <= FMR, t2: the first with FNMR >= FMR; the
// pair whose rates lie closer together brackets the equal error rate.
void bracket(std::span<const RatePoint> curve, EqualErrorRate& eer)
{
    const RatePoint* t1 = &curve.front();
    const RatePoint* t2 = &curve.back();
    for (const RatePoint& p : curve)
        if (p.fnmr <= p.fmr) t1 = &p;
    for (auto it = curve.rbegin(); it != curve.rend(); ++it)
        if (it->fnmr >= it->fmr) t2 = &*it;
    // The point with the smaller FMR + FNMR sum wins, ties going to t1, and either way low <=
    // high. In the example, t1 is threshold 3 and t2 threshold 5, both summing to 1/2, so the
    // bracket is [0, 1/2].
    if (t1->fnmr + t1->fmr <= t2->fmr + t2->fnmr) {
        eer.low = t1->fnmr;
        eer.high = t1->fmr;
    } else {
        eer.low = t2->fmr;
        eer.high = t2->fnmr;
    }
}

EqualErrorRate crossing(std::span<const RatePoint> curve)
{
    // FMR - FNMR never rises with the threshold: it starts at 1 (everything
    // accepted) and ends at -1 (nothing accepted), so it crosses zero once.
    for (std::size_t k = 0; k < curve.size(); ++k) {
        const double d = curve[k].fmr - curve[k].fnmr;
        if (d == 0.0) return {curve[k].fmr, static_cast<double>(curve[k].threshold), 0.0, 0.0};
        if (d < 0.0) {
            if (k == 0) return {curve[0].fnmr, static_cast<double>(curve[0].threshold), 0.0, 0.0};
            const RatePoint& a = curve[k - 1];
            const RatePoint& b = curve[k];
            const double da = a.fmr - a.fnmr;
            // Interpolates linearly on FMR - FNMR between the last positive and the first negative
            // difference. In the example, d goes from 1/2 at threshold 3 to -1/2 at 5, so alpha =
            // 1/2, the rate is 1/4 and the threshold 4.
            const double alpha = da / (da - d);
            return {a.fmr + alpha * (b.fmr - a.fmr), a.threshold + alpha * (b.threshold - a.threshold), 0.0,
                    0.0};
        }
    }
    return {curve.back().fmr, static_cast<double>(curve.back().threshold), 0.0, 0.0};
}

}  // namespace

EqualErrorRate equal_error_rate(std::span<const RatePoint> curve)
{
    assert(!curve.empty());
    EqualErrorRate eer = crossing(curve);
    bracket(curve, eer);
    return eer;
}

double lowest_fnmr_at_fmr(std::span<const RatePoint> curve, std::size_t impostors, std::size_t numerator,
                          std::size_t denominator)
{
    double best = 1.0;
    for (const RatePoint& p : curve) {
        // Cross-multiplied so no division rounds: 1 false match in 100 impostors passes 1/100 as 1
        // * 100 <= 1 * 100, and a numerator of 0 admits only points with no false match. When no
        // point qualifies, the result stays 1.
        if (p.false_matches * denominator <= numerator * impostors) best = std::min(best, p.fnmr);
    }
    return best;
}

ErrorRates error_rates(std::span<const int> genuine, std::span<const int> impostor, int threshold)
{
    ErrorRates rates;
    rates.curve = rate_curve(genuine, impostor);
    rates.at_threshold = rates_at(genuine, impostor, threshold);
    // With an empty list, the curve-based figures keep their zero defaults, while at_threshold is
    // still filled.
    if (rates.curve.empty()) return rates;
    rates.eer = equal_error_rate(rates.curve);
    rates.fmr100 = lowest_fnmr_at_fmr(rates.curve, impostor.size(), 1, 100);
    rates.fmr1000 = lowest_fnmr_at_fmr(rates.curve, impostor.size(), 1, 1000);
    rates.zero_fmr = lowest_fnmr_at_fmr(rates.curve, impostor.size(), 0, 1);
    return rates;
}

}  // namespace ridgewise
