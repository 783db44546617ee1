// Ridge orientation of a master fingerprint from its singular points
// (zero-pole model: each core turns the flow by half a turn, each delta back).
#pragma once

#include <vector>

#include "synth/field.h"
#include "synth/random.h"

namespace ridgewise::synth {

enum class FingerClass { arch, tented_arch, left_loop, right_loop, whorl };

const char* finger_class_name(FingerClass finger_class);

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct OrientationModel {
    FingerClass finger_class = FingerClass::arch;
    std::vector<Point> cores;
    std::vector<Point> deltas;
    // Plain arches have no singular points: ridges bend over a hump instead.
    Point arch_centre;
    double arch_width = 1.0;
    double arch_strength = 0.0;

    // Ridge angle at a pixel, radians in [0, pi), measured from the +x axis
    // toward +y (rows grow downward).
    double angle_at(double x, double y) const;
};

// A model of a random class (arch, loops, whorl) for a master of the given size.
OrientationModel random_orientation_model(Random& random, int width, int height);

// The model's angle at every pixel.
Field orientation_field(const OrientationModel& model, int width, int height);

}  // namespace ridgewise::synth
