/*
 * Derives each finger's master seed and each impression's seed through derive_seed from the set
 * seed, a stream tag and the indices. The master is generated larger than the impression, by
 * master_width_for and master_height_for.
 */
#include "synth/finger_set.h"

namespace ridgewise::synth {

namespace {

// Different tags keep master and impression seeds apart even for equal indices.
constexpr std::uint64_t kMasterStream = 1;
constexpr std::uint64_t kImpressionStream = 2;

}  // namespace

MasterPrint master_of_finger(std::uint64_t set_seed, int finger, int width, int height)
{
    return generate_master(derive_seed({set_seed, kMasterStream, static_cast<std::uint64_t>(finger)}),
                           master_width_for(width), master_height_for(height));
}

Impression impression_of_finger(const MasterPrint& master, std::uint64_t set_seed, int finger, int impression,
                                int width, int height)
{
    const std::uint64_t seed = derive_seed({set_seed, kImpressionStream, static_cast<std::uint64_t>(finger),
                                            static_cast<std::uint64_t>(impression)});
    return make_impression(master, seed, width, height);
}

}  // namespace ridgewise::synth
