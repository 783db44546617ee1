// The elastic template's bytes and the elastic matcher. The input after a
// flags byte is read either as template bytes (refused with the output
// untouched, or valid and encoding back to the same bytes) or, with flag
// kBuild, as the raw fields of a template folded into range, so that most
// inputs reach the matcher. Every template that can be stored is prepared
// and scored against itself and a fixed print: scores are finite, within
// range, symmetric, the same from elastic_match, and its pairs name minutiae
// that exist.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "elastic/calibration.h"
#include "elastic/elastic_matcher.h"
#include "elastic/elastic_prints.h"
#include "elastic/elastic_template.h"
#include "match_input.h"
#include "scratch_file.h"

namespace {

using namespace ridgewise;
using fuzz::fail;

constexpr std::uint8_t kBuild = 1;
constexpr std::uint8_t kWithFlow = 2;

ElasticTemplate sentinel()
{
    ElasticTemplate t;
    t.width = -7;
    t.minutiae.resize(1);
    return t;
}

// A template of at most 300 x 300 pixels and 255 minutiae from raw bytes:
// every field folded into its valid range.
ElasticTemplate build(fuzz::ByteReader& in, bool with_flow)
{
    ElasticTemplate t;
    t.width = 1 + in.u16() % 300;
    t.height = 1 + in.u16() % 300;
    const int count = in.byte();
    for (int i = 0; i < count; ++i) {
        ElasticMinutia m;
        m.x = static_cast<float>(in.u16() % (t.width * 16)) / 16.0f;
        m.y = static_cast<float>(in.u16() % (t.height * 16)) / 16.0f;
        m.direction = static_cast<float>(in.u16() % 4096) * static_cast<float>(2 * std::numbers::pi / 4096);
        m.kind = static_cast<MinutiaKind>(in.byte() % 3);
        m.quality = static_cast<std::uint8_t>(in.byte() % 101);
        t.minutiae.push_back(m);
    }
    if (with_flow) {
        t.flow_width = (t.width + kFlowCell - 1) / kFlowCell;
        t.flow_height = (t.height + kFlowCell - 1) / kFlowCell;
        t.flow.resize(static_cast<std::size_t>(t.flow_width) * t.flow_height);
        for (std::uint8_t& cell : t.flow) {
            const std::uint8_t v = in.byte();
            cell = v % 17 == 16 ? kNoFlow : v % 17;
        }
    }
    return t;
}

struct FixedPrint {
    ElasticTemplate print = testing::make_elastic_print({.finger = 3, .minutiae = 40});
    std::unique_ptr<PreparedElastic> prepared = std::make_unique<PreparedElastic>();

    FixedPrint() { prepare_elastic(print, *prepared); }
};

void check_pairs(const ElasticResult& result, std::size_t probe, std::size_t candidate)
{
    for (const ElasticPair& pair : result.pairs) {
        if (pair.probe < 0 || static_cast<std::size_t>(pair.probe) >= probe || pair.candidate < 0 ||
            static_cast<std::size_t>(pair.candidate) >= candidate)
            fail("a pair names a minutia that is not there");
    }
}

void check_scores(const ElasticTemplate& t)
{
    static const FixedPrint fixed;
    static const auto prepared_storage = std::make_unique<PreparedElastic>();
    PreparedElastic& prepared = *prepared_storage;
    prepare_elastic(t, prepared);
    const ElasticResult self = elastic_match(prepared, prepared);
    if (!std::isfinite(self.score) || self.score < 0 || self.score > kElasticMaxScore)
        fail("score out of range");
    check_pairs(self, t.minutiae.size(), t.minutiae.size());

    const double score = elastic_score(prepared, *fixed.prepared);
    if (!std::isfinite(score) || score < 0 || score > kElasticMaxScore) fail("score out of range");
    if (score != elastic_score(*fixed.prepared, prepared)) fail("score is not symmetric");
    const ElasticResult result = elastic_match(prepared, *fixed.prepared);
    if (result.score != score) fail("elastic_match and elastic_score disagree");
    check_pairs(result, t.minutiae.size(), fixed.print.minutiae.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] & kBuild) {
        fuzz::ByteReader in(rest);
        const ElasticTemplate t = build(in, (data[0] & kWithFlow) != 0);
        if (!elastic_template_problem(t).empty()) fail("a folded template cannot be stored");
        ElasticTemplate back = sentinel();
        if (!decode_elastic_template(encode_elastic_template(t), "fuzz input", back).empty() || back != t)
            fail("encoded template does not decode back the same");
        check_scores(t);
        return 0;
    }
    ElasticTemplate t = sentinel();
    if (!decode_elastic_template(rest, "fuzz input", t).empty()) {
        if (t != sentinel()) fail("refused bytes wrote the template");
        return 0;
    }
    if (!elastic_template_problem(t).empty()) fail("accepted a template that cannot be stored");
    if (encode_elastic_template(t) != std::vector<std::uint8_t>(rest.begin(), rest.end()))
        fail("accepted bytes do not encode back the same");
    check_scores(t);
    return 0;
}
