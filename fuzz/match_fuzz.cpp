// Arbitrary pairs of templates through the matcher: invalid ones are refused
// with kInvalidTemplate, valid ones score within range and, up to 120 x 120
// minutiae, exactly as the plain reference matcher of the tests does.
#include <cstddef>
#include <cstdint>

#include "match/match_reference.h"
#include "match/match_score.h"
#include "match_input.h"
#include "scratch_file.h"

using namespace ridgewise;

constexpr int kLargestReferencePairs = 120 * 120;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    fuzz::ByteReader in({data + 1, size - 1});
    const bool wrap = (data[0] & fuzz::kWrapFields) != 0;
    NeighbourTemplate tested;
    NeighbourTemplate enrolled;
    fuzz::read_template(in, wrap, tested);
    fuzz::read_template(in, wrap, enrolled);

    const int score = match_templates(tested, enrolled);
    const bool valid = template_is_valid(tested) && template_is_valid(enrolled);
    if (!valid) {
        if (score != kInvalidTemplate) fuzz::fail("invalid template not refused");
        return 0;
    }
    if (score < 0 || score > kAlignedCapacity) fuzz::fail("score out of range");

    // The reference stable-sorts every candidate: on crowded pairs it would take
    // seconds a run. Those are compared by the matcher's own tests.
    if (tested.count * enrolled.count > kLargestReferencePairs) return 0;
    if (testing::reference_match(tested, enrolled).score != score) fuzz::fail("reference score differs");
    return 0;
}
