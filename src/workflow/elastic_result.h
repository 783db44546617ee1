// What the Matching Result box says when the elastic matcher decided: the
// verdict, both prints, the calibrated score and the false-match rate it means.
#pragma once

#include <string>
#include <string_view>

namespace ridgewise {

// "1 in 12,300" for a false-match rate of about 8.1e-5 (three significant
// digits), "1 in 1" for rates of 1 and above.
std::string false_match_odds(double fmr);

// The result text for an elastic score against `threshold` (both calibrated
// scores), naming both prints.
std::string elastic_result_text(double score, double threshold, std::string_view enrolled,
                                std::string_view tested);

}  // namespace ridgewise
