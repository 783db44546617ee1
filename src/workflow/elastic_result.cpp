/*
 * Builds the Matching Result text for the elastic matcher. The verdict template gets both paths,
 * and then the score, the threshold and their calibrated false-match rates, given as odds, go in
 * before the closing thanks. false_match_odds rounds the odds to three significant digits and adds
 * thousands separators.
 */
#include "workflow/elastic_result.h"

#include <cmath>
#include <cstdio>

#include "elastic/calibration.h"
#include "workflow/messages.h"

namespace ridgewise {

namespace {

std::string with_separators(double value)
{
    std::string digits = std::to_string(static_cast<long long>(std::llround(value)));
    // Commas go in from the right: for "1234567" the insertion points are 4 and then 1, giving
    // "1,234,567".
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string one_decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

std::string false_match_odds(double fmr)
{
    // Rates of 1 or more, and NaN, which fails both comparisons, read as 1 in 1.
    if (!(fmr < 1.0)) return "1 in 1";
    // A rate of zero or below is given as a lower bound: the odds of the highest calibrated score.
    if (!(fmr > 0.0))
        return "1 in more than " + with_separators(1.0 / elastic_fmr_of_score(kElasticMaxScore));
    const double odds = 1.0 / fmr;
    // Three significant digits: the calibration says no more than that.
    const double scale = std::pow(10.0, std::max(0.0, std::floor(std::log10(odds)) - 2.0));
    // For fmr 8.1e-5 the odds are about 12345.7; floor(log10) is 4, so scale is 100, 123.457
    // rounds to 123, and the text is "1 in 12,300".
    return "1 in " + with_separators(std::round(odds / scale) * scale);
}

std::string elastic_result_text(double score, double threshold, std::string_view enrolled,
                                std::string_view tested)
{
    const bool verified = score >= threshold;
    std::string text =
        messages::fill_in(verified ? messages::kVerified : messages::kNotVerified, {enrolled, tested});
    // The closing thanks stay last; the elastic figures go between.
    const std::string_view thanks = "Thanks very much";
    const std::size_t at = text.find(thanks);
    const std::string figures = "Elastic matcher score " + one_decimal(score) + " (false-match rate " +
                                false_match_odds(elastic_fmr_of_score(score)) + "; threshold " +
                                one_decimal(threshold) + ", " +
                                false_match_odds(elastic_fmr_of_score(threshold)) + ")\n\n";
    // If the thanks are not found, the figures are appended at the end.
    text.insert(at == std::string::npos ? text.size() : at, figures);
    return text;
}

}  // namespace ridgewise
