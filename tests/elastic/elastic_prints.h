// Hand-made elastic templates for the matcher's tests: random minutiae of one
// finger, seen again under a known rotation and shift with a little jitter,
// some minutiae lost and some spurious ones added.
#pragma once

#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "elastic/elastic_template.h"

namespace ridgewise::testing {

struct ElasticRecipe {
    unsigned finger = 1;
    int minutiae = 40;
    double angle = 0.0;  // radians, counter-clockwise on screen, about the image centre
    double dx = 0.0;
    double dy = 0.0;
    unsigned capture = 0;
    double jitter = 0.0;  // pixels
    int lost = 0;
    int extra = 0;
};

inline ElasticTemplate elastic_template(int width, int height, std::vector<ElasticMinutia> minutiae = {})
{
    ElasticTemplate t;
    t.width = width;
    t.height = height;
    t.minutiae = std::move(minutiae);
    return t;
}

inline ElasticTemplate make_elastic_print(const ElasticRecipe& r)
{
    constexpr int kSize = 400;
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    std::mt19937 finger(r.finger);
    std::mt19937 capture(r.capture * 7919u + 3u);
    std::uniform_real_distribution<double> place(100.0, 300.0);
    std::uniform_real_distribution<double> turn(0.0, kTwoPi);
    std::uniform_real_distribution<double> shake(-r.jitter, r.jitter);
    ElasticTemplate t;
    t.width = kSize;
    t.height = kSize;
    const double c = std::cos(r.angle), s = std::sin(r.angle);
    const auto add = [&](double u, double v, double direction, MinutiaKind kind) {
        // Screen y grows downward, so a counter-clockwise turn on screen negates the sine there.
        const double x = 200.0 + (u - 200.0) * c + (v - 200.0) * s + r.dx + shake(capture);
        const double y = 200.0 - (u - 200.0) * s + (v - 200.0) * c + r.dy + shake(capture);
        const double d = std::fmod(direction + r.angle + kTwoPi, kTwoPi);
        t.minutiae.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(d), kind, 80});
    };
    std::vector<bool> gone(static_cast<std::size_t>(r.minutiae), false);
    std::uniform_int_distribution<int> pick(0, r.minutiae - 1);
    for (int i = 0; i < r.lost; ++i) gone[static_cast<std::size_t>(pick(capture))] = true;
    for (int i = 0; i < r.minutiae; ++i) {
        const double u = place(finger), v = place(finger), d = turn(finger);
        const auto kind = finger() % 2 ? MinutiaKind::ending : MinutiaKind::bifurcation;
        if (!gone[static_cast<std::size_t>(i)]) add(u, v, d, kind);
    }
    for (int i = 0; i < r.extra; ++i) {
        const double u = place(capture), v = place(capture), d = turn(capture);
        add(u, v, d, MinutiaKind::ending);
    }
    return t;
}

}  // namespace ridgewise::testing
