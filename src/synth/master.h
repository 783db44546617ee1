// A master fingerprint: the whole ridge pattern of one synthetic finger and
// its minutiae, from which every impression is taken.
#pragma once

#include <cstdint>
#include <vector>

#include "synth/field.h"
#include "synth/orientation_model.h"
#include "synth/skeleton.h"

namespace ridgewise::synth {

struct MasterPrint {
    OrientationModel model;
    Field ridges;          // in [-1, 1], positive on ridges
    BinaryImage skeleton;  // of the ridges (field > 0)
    std::vector<SynthMinutia> minutiae;
};

// The same seed and size always give the same master.
MasterPrint generate_master(std::uint64_t seed, int width, int height);

}  // namespace ridgewise::synth
