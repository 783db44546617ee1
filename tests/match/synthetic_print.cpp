/*
 * Builds test fingerprints: a square image of concentric ring ridges and a minutia list, both
 * moved by a pose that rotates about the image centre and then shifts. Two random streams drive
 * the minutiae. The stream seeded by the finger fixes each true minutia's position, direction and
 * type in the print's own frame, so recipes sharing a finger share them. The stream seeded by the
 * capture picks lost and extra minutiae and the jitter. `make_template` turns the result into a
 * template with `build_tested_template`.
 */
#include "synthetic_print.h"

#include <cmath>
#include <numbers>
#include <random>

namespace ridgewise::testing {
namespace {

constexpr double kRingPeriod = 9.0;

// Ridges of concentric rings around a core, in the print's own frame.
bool ridge_at(double u, double v)
{
    const double r = std::hypot(u - 120.0, v - 110.0);
    // Ridges are rings around a core at (120, 110): a pixel is dark when its distance modulo 9 is
    // below 4.
    return std::fmod(r, kRingPeriod) < 4.0;
}

struct Motion {
    Pose pose;
    double centre;

    void forward(double u, double v, double& x, double& y) const
    {
        const double c = std::cos(pose.angle), s = std::sin(pose.angle);
        x = centre + (u - centre) * c - (v - centre) * s + pose.dx;
        y = centre + (u - centre) * s + (v - centre) * c + pose.dy;
    }
    // Undoes `forward`: it removes the shift and then rotates by the negative angle. The image is
    // drawn by mapping each output pixel back into the print's frame, so every pixel gets a value.
    void backward(double x, double y, double& u, double& v) const
    {
        const double c = std::cos(pose.angle), s = std::sin(pose.angle);
        const double px = x - pose.dx - centre, py = y - pose.dy - centre;
        u = centre + px * c + py * s;
        v = centre - px * s + py * c;
    }
};

}  // namespace

SyntheticPrint make_print(const PrintRecipe& recipe)
{
    SyntheticPrint print;
    print.width = recipe.size;
    print.height = recipe.size;
    print.image.assign(static_cast<std::size_t>(recipe.size) * recipe.size, 255);
    const Motion motion{recipe.pose, recipe.size / 2.0};
    if (!recipe.blank_image) {
        for (int y = 0; y < recipe.size; ++y) {
            for (int x = 0; x < recipe.size; ++x) {
                double u, v;
                motion.backward(x, y, u, v);
                if (ridge_at(u, v)) print.image[static_cast<std::size_t>(y) * recipe.size + x] = 0;
            }
        }
    }

    std::mt19937 finger(recipe.finger);
    std::mt19937 capture(recipe.capture * 7919u + 17u);
    const int margin = 12;
    std::uniform_int_distribution<int> coordinate(margin, recipe.size - 1 - margin);
    std::uniform_int_distribution<int> direction(0, recipe.directions - 1);
    std::uniform_int_distribution<int> type(0, recipe.bifurcations_only ? 0 : 1);
    std::uniform_int_distribution<int> shake(-recipe.jitter, recipe.jitter);
    std::uniform_int_distribution<int> lose(0, recipe.minutiae - 1);

    std::vector<bool> missing(static_cast<std::size_t>(recipe.minutiae), false);
    // Draws may repeat, so fewer than `lost` minutiae can end up missing.
    for (int i = 0; i < recipe.lost; ++i) missing[static_cast<std::size_t>(lose(capture))] = true;
    // The pose angle is expressed in the 32 direction steps of a full turn; for example 0.15 rad ÷
    // (π/16 ≈ 0.196) ≈ 0.76, which rounds to 1.
    const int turn = static_cast<int>(std::lround(recipe.pose.angle / (std::numbers::pi / 16.0)));

    print.list.create();
    const auto add = [&](double u, double v, int dir, int kind) {
        double x, y;
        motion.forward(u, v, x, y);
        const int ix = static_cast<int>(std::lround(x)) + shake(capture);
        const int iy = static_cast<int>(std::lround(y)) + shake(capture);
        // Points within one pixel of the border are dropped, which keeps the edge point at iy − 1
        // inside the image.
        if (ix < 1 || iy < 1 || ix >= recipe.size - 1 || iy >= recipe.size - 1) return;
        Minutia m;
        m.x = ix;
        m.y = iy;
        m.edge_x = ix;
        m.edge_y = iy - 1;
        // The double modulo maps negative sums into 0–31: direction 0 with turn −1 gives −1 % 32 =
        // −1, then −1 + 32 = 31, then 31 % 32 = 31.
        m.direction = ((dir + turn) % 32 + 32) % 32;
        m.type = kind;
        print.list.append(m);
    };
    // Every true minutia is drawn from the finger stream even when it is missing. Minutia i
    // therefore stays the same whatever the capture drops.
    for (int i = 0; i < recipe.minutiae; ++i) {
        const int u = coordinate(finger), v = coordinate(finger), dir = direction(finger),
                  kind = type(finger);
        if (!missing[static_cast<std::size_t>(i)]) add(u, v, dir, kind);
    }
    for (int i = 0; i < recipe.extra; ++i) {
        const int u = coordinate(capture), v = coordinate(capture), dir = direction(capture),
                  kind = type(capture);
        add(u, v, dir, kind);
    }
    return print;
}

TestedStore make_template(const PrintRecipe& recipe)
{
    const SyntheticPrint print = make_print(recipe);
    TestedStore store;
    build_tested_template(print.list, print.image, print.width, print.height, store);
    return store;
}

}  // namespace ridgewise::testing
