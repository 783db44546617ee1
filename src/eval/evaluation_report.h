// The report of an evaluation run, one text for every front end: the JSON
// document, the summary for people and the per-comparison score table.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <string_view>

#include "eval/evaluation.h"
#include "eval/image_set.h"
#include "match/matcher_choice.h"

namespace ridgewise {

struct ReportHeading {
    std::string directory;
    std::string impostors;  // "first" or "all"
    int threads = 0;        // that ran the work
    MatcherKind matcher = MatcherKind::neighbour;
};

// Rates as fractions, timings as measured; peak memory of this process.
nlohmann::ordered_json evaluation_report(const ReportHeading& heading, const ImageSet& set,
                                         const Evaluation& eval);

// The summary of a report for people, one line per topic.
void write_evaluation_summary(std::ostream& out, const nlohmann::ordered_json& report);

// Every comparison as tab-separated enrolled, tested, kind, score, status; with
// several matchers in one file, each line starts with the matcher's name and
// the header is left out.
void write_evaluation_scores(std::ostream& out, const ImageSet& set, const Evaluation& eval,
                             std::string_view matcher = {});

}  // namespace ridgewise
