// Numbering of a generated set: every finger and impression has its own seed
// drawn from the set's seed, so any one can be remade alone.
#pragma once

#include <cstdint>

#include "synth/impression.h"

namespace ridgewise::synth {

// Finger index from 0, impression index from 0.
MasterPrint master_of_finger(std::uint64_t set_seed, int finger, int width, int height);
Impression impression_of_finger(const MasterPrint& master, std::uint64_t set_seed, int finger, int impression,
                                int width, int height);

}  // namespace ridgewise::synth
