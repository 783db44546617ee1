// Small synthetic prints for the matcher's tests: random minutiae over a ring
// pattern, optionally seen again under a rigid motion with jitter, lost and
// spurious minutiae.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/records.h"
#include "match/neighbour_template.h"

namespace ridgewise::testing {

struct Pose {
    double angle = 0.0;  // radians, turning the print clockwise on screen
    double dx = 0.0;
    double dy = 0.0;
};

struct PrintRecipe {
    unsigned finger = 1;  // which minutiae the print holds
    int minutiae = 50;
    Pose pose;
    unsigned capture = 0;  // which jitter, losses and extras this capture has
    int jitter = 0;        // max pixels each minutia moves
    int lost = 0;          // minutiae missing from this capture
    int extra = 0;         // spurious minutiae added at random places
    int size = 256;
    bool blank_image = false;
    int directions = 32;  // directions drawn from 0..directions-1
    bool bifurcations_only = false;
};

struct SyntheticPrint {
    MinutiaList list;
    std::vector<std::uint8_t> image;
    int width = 0;
    int height = 0;
};

SyntheticPrint make_print(const PrintRecipe& recipe);
TestedStore make_template(const PrintRecipe& recipe);

}  // namespace ridgewise::testing
