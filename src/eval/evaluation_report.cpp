/*
 * Turns the outcome of an evaluation run into a JSON report and then into a short text summary,
 * and writes the per-comparison score table. evaluation_report gathers counts, timing spreads and
 * error rates into an ordered JSON object. write_evaluation_summary reads back only that object,
 * by key, so the two must agree on key names and on the shapes of the nested objects. Rates stay
 * fractions in the JSON and become percentages only in the summary text.
 */
#include "eval/evaluation_report.h"

#include <cstdio>
#include <set>
#include <vector>

#include <sys/resource.h>

namespace ridgewise {

namespace {

double peak_memory_mib()
{
    // Zero-initialised so that a failed call leaves nothing undefined; on failure the report shows
    // 0 rather than throwing.
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    // Dividing by 1024 turns KiB into MiB, e.g. 204800 KiB gives 200.0.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// Renders a fraction as a percentage with two decimals, e.g. 0.0123 becomes "1.23 %".
std::string percent(double fraction)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f %%", fraction * 100.0);
    return buffer;
}

// The precision is passed through "%.*f", so fixed(2.345, 1) gives "2.3" or "2.4" depending on how
// printf rounds the binary value.
std::string fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

}  // namespace

// Reads eval.images by the same index as set.images, so the two must have the same length and
// order. Failed comparisons are left out of the timing figures and the throughput.
nlohmann::ordered_json evaluation_report(const ReportHeading& heading, const ImageSet& set,
                                         const Evaluation& eval)
{
    const MatcherKind matcher = heading.matcher;
    // Elastic scores are rated in hundredths; the report speaks calibrated scores.
    const double unit = matcher == MatcherKind::elastic ? kElasticRateScale : 1.0;
    // A set, so that every impression of one finger counts that finger only once.
    std::set<std::string> fingers;
    std::vector<double> extract_ms, extract_cpu_ms, match_us, match_cpu_us, minutiae;
    nlohmann::ordered_json failures = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < set.images.size(); ++i) {
        fingers.insert(set.images[i].finger);
        const ImageOutcome& image = eval.images[i];
        extract_ms.push_back(image.extract_ms);
        extract_cpu_ms.push_back(image.extract_cpu_ms);
        // Only enrolled images add to the template-size spread; every image that failed to enrol
        // is listed under "failures" with its error text instead.
        if (image.enrolled)
            minutiae.push_back(image.minutiae);
        else
            failures.push_back({{"file", set.images[i].name}, {"error", image.error}});
    }
    // Failed comparisons have no meaningful timing, so only successful ones feed the timing
    // spreads and the throughput count.
    for (const ComparisonOutcome& c : eval.comparisons)
        if (!c.failed) {
            match_us.push_back(c.match_us);
            match_cpu_us.push_back(c.match_cpu_us);
        }
    const Spread extraction = spread_of(extract_ms), extraction_cpu = spread_of(extract_cpu_ms),
                 comparison = spread_of(match_us), comparison_cpu = spread_of(match_cpu_us),
                 template_size = spread_of(minutiae);
    const ErrorRates& r = eval.rates;
    // Counts successful comparisons only, e.g. 9000 of them over 3 compare seconds gives 3000
    // comparisons per second.
    const double compared = static_cast<double>(match_us.size());
    // ordered_json keeps the keys in the order written here, so the JSON text lists them in this
    // order. Thresholds are divided by unit so that both scales come out calibrated. eer_fvc2000
    // is the middle of the EER interval, e.g. 0.02 and 0.04 give 0.03. The throughput is 0 when no
    // compare time was measured, which avoids a division by zero.
    return {
        {"matcher", matcher_name(matcher)},
        {"directory", heading.directory},
        {"impostors", heading.impostors},
        {"images", set.images.size()},
        {"fingers", fingers.size()},
        {"ignored_files", set.ignored_files},
        {"failed_to_enrol", eval.failed_to_enrol},
        {"failures", failures},
        {"minutiae", {{"mean", template_size.mean}, {"median", template_size.median}}},
        {"genuine_comparisons", eval.genuine},
        {"impostor_comparisons", eval.impostor},
        {"failed_comparisons", eval.failed_comparisons},
        {"eer", r.eer.rate},
        {"eer_threshold", r.eer.threshold / unit},
        {"eer_interval", {r.eer.low, r.eer.high}},
        {"eer_fvc2000", (r.eer.low + r.eer.high) / 2.0},
        {"fmr100", r.fmr100},
        {"fmr1000", r.fmr1000},
        {"zero_fmr", r.zero_fmr},
        {"threshold", r.at_threshold.threshold / unit},
        {"fnmr_at_threshold", r.at_threshold.fnmr},
        {"fmr_at_threshold", r.at_threshold.fmr},
        {"extraction_ms", {{"mean", extraction.mean}, {"median", extraction.median}}},
        {"extraction_cpu_ms", {{"mean", extraction_cpu.mean}, {"median", extraction_cpu.median}}},
        {"comparison_us", {{"mean", comparison.mean}, {"median", comparison.median}}},
        {"comparison_cpu_us", {{"mean", comparison_cpu.mean}, {"median", comparison_cpu.median}}},
        {"comparisons_per_second", eval.compare_seconds > 0 ? compared / eval.compare_seconds : 0.0},
        {"threads", heading.threads},
        {"wall_seconds", {{"extract", eval.extract_seconds}, {"compare", eval.compare_seconds}}},
        {"peak_memory_mib", peak_memory_mib()},
    };
}

void write_evaluation_summary(std::ostream& out, const nlohmann::ordered_json& j)
{
    // Every percentage in the summary comes from a fraction stored in the report under the given
    // key.
    const auto pct = [&j](const char* key) { return percent(j.at(key).get<double>()); };
    // Any impostors value other than "all" is described as the first-impressions protocol.
    out << "Evaluation of " << j.at("directory").get<std::string>() << ": " << j.at("images") << " images of "
        << j.at("fingers") << " fingers, impostors: "
        << (j.at("impostors") == "all" ? "every pair of different fingers"
                                       : "first impressions (competition protocol)")
        << '\n';
    // The minutiae figures are printed with one decimal.
    out << "Failed to enrol: " << j.at("failed_to_enrol") << " of " << j.at("images")
        << "; minutiae per template: mean " << fixed(j["minutiae"]["mean"].get<double>(), 1) << ", median "
        << fixed(j["minutiae"]["median"].get<double>(), 1) << '\n';
    for (const auto& f : j.at("failures"))
        out << "  " << f.at("file").get<std::string>() << ": " << f.at("error").get<std::string>() << '\n';
    out << "Comparisons: " << j.at("genuine_comparisons") << " genuine, " << j.at("impostor_comparisons")
        << " impostor\n";
    out << "Matcher: " << j.at("matcher").get<std::string>() << '\n';
    out << "EER " << pct("eer") << " (at score " << fixed(j.at("eer_threshold").get<double>(), 2)
        << "; between " << percent(j["eer_interval"][0].get<double>()) << " and "
        << percent(j["eer_interval"][1].get<double>()) << "; FVC-2000 EER, their middle, "
        << pct("eer_fvc2000") << ")   FMR100 " << pct("fmr100") << "   FMR1000 " << pct("fmr1000")
        << "   ZeroFMR " << pct("zero_fmr") << '\n';
    // Below 1000 impostor comparisons, the summary warns that low-FMR figures cannot go below
    // ZeroFMR. For example, 500 impostors names only FMR1000, while 50 impostors names both FMR100
    // and FMR1000.
    const auto impostors = j.at("impostor_comparisons").get<std::size_t>();
    if (impostors < 1000)
        out << "  (" << impostors << " impostor comparisons: FMR"
            << (impostors < 100 ? "100 and FMR1000 cannot" : "1000 cannot")
            << " go below ZeroFMR; --impostors all measures low FMR better)\n";
    out << "At threshold " << j.at("threshold") << ": FNMR " << pct("fnmr_at_threshold") << ", FMR "
        << pct("fmr_at_threshold") << '\n';
    // Formats a nested {mean, median} object such as extraction_ms with the given number of
    // decimals.
    const auto spread = [&j](const char* key, int decimals) {
        return "mean " + fixed(j[key]["mean"].get<double>(), decimals) + ", median " +
               fixed(j[key]["median"].get<double>(), decimals);
    };
    out << "Extraction per image (ms): " << spread("extraction_ms", 2) << "; CPU "
        << spread("extraction_cpu_ms", 2) << '\n';
    out << "Comparison per pair (us): " << spread("comparison_us", 1) << "; CPU "
        << spread("comparison_cpu_us", 1) << '\n';
    out << "Throughput: " << fixed(j.at("comparisons_per_second").get<double>(), 0) << " comparisons/s on "
        << j.at("threads") << " threads\n";
    out << "Peak memory: " << fixed(j.at("peak_memory_mib").get<double>(), 1) << " MiB\n";
}

// The output has one tab-separated line per comparison, in the order of eval.comparisons. Pair
// indices look up file names in set.images, so the pairs must have come from the same set.
void write_evaluation_scores(std::ostream& out, const ImageSet& set, const Evaluation& eval,
                             std::string_view matcher)
{
    // The header is written only when no matcher name is given, so several matchers' lines can be
    // appended to one file under a single header.
    if (matcher.empty()) out << "enrolled\ttested\tkind\tscore\tstatus\n";
    for (const ComparisonOutcome& c : eval.comparisons) {
        if (!matcher.empty()) out << matcher << '\t';
        // The score is written even for a comparison that failed; its status column tells the two
        // cases apart.
        out << set.images[c.pair.enrolled].name << '\t' << set.images[c.pair.tested].name << '\t'
            << (c.pair.genuine ? "genuine" : "impostor") << '\t' << c.score << '\t'
            << (c.failed ? "failed to enrol" : "ok") << '\n';
    }
}

}  // namespace ridgewise
