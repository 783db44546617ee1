// One impression of a master fingerprint: where the finger touched, how it
// was turned and stretched, how hard it was pressed, and sensor noise.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "synth/master.h"

namespace ridgewise::synth {

// Maps impression pixels to master pixels and back: a rotation about the
// impression's centre, a shift, and a smooth elastic displacement that is
// nil around the contact centre and grows toward the edge of the contact.
struct ImpressionTransform {
    struct Wave {
        double amplitude = 0.0;
        double kx = 0.0;
        double ky = 0.0;
        double phase = 0.0;
    };

    Point impression_centre;
    Point master_centre;
    double angle = 0.0;  // radians, impression to master
    Point shift;
    Point contact_centre;  // impression pixels
    double rigid_radius = 1.0;
    double elastic_span = 1.0;
    std::array<Wave, 3> waves_x{};
    std::array<Wave, 3> waves_y{};

    Point to_master(Point p) const;
    Point to_impression(Point q) const;
    // A minutia direction (radians, 0 up, clockwise) at master position q,
    // seen in the impression.
    double angle_to_impression(Point q, double angle) const;

  private:
    Point displacement(Point p) const;
};

struct Impression {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;    // grey, row 0 at the top of the picture
    std::vector<double> contact;         // 0..1 per pixel: how firmly the finger touched
    std::vector<SynthMinutia> minutiae;  // inside the firm contact only
    std::vector<int> master_index;       // for each minutia, its index in the master
    ImpressionTransform transform;
};

// The size of master that impressions of width x height are taken from.
int master_width_for(int width);
int master_height_for(int height);

// The same master, seed and size always give the same impression.
Impression make_impression(const MasterPrint& master, std::uint64_t seed, int width, int height);

}  // namespace ridgewise::synth
