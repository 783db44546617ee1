/*
 * Turns a master print into one simulated impression. A random oval contact area sets where the
 * finger touched. A rotation, a shift and a wavy elastic distortion map each impression pixel to
 * the master, where the ridge value is sampled and then shaped by pressure, dryness and ink noise
 * into grey levels that are lightly blurred. The inverse mapping carries the master's minutiae
 * across, and only those deep in the contact and clear of the border are kept, with their master
 * indices. One seeded Random supplies every draw in a fixed order, so reordering draws changes the
 * output for the same seed.
 */
#include "synth/impression.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "synth/noise.h"

namespace ridgewise::synth {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMaxRotation = 20.0 * kPi / 180.0;
constexpr double kContactEdge = 10.0;  // pixels over which the touch fades out
constexpr double kTruthDepth = 14.0;   // minutiae this deep inside the contact are ground truth
constexpr int kTruthMargin = 8;        // and this far from the picture's border

// Cubic ease from 0 to 1, clamped outside [0, 1]: t = 0.5 gives 0.5 and t = 0.25 gives 0.15625.
double smoothstep(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

Point rotate(Point p, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c * p.x - s * p.y, s * p.x + c * p.y};
}

// A plane wave 180 to 420 pixels long at a random heading; kx and ky split 2π/length along that
// heading, and the amplitude is half to all of the one given.
ImpressionTransform::Wave random_wave(Random& random, double amplitude)
{
    const double length = random.uniform(180.0, 420.0);
    const double heading = random.uniform(0.0, kPi);
    return {amplitude * random.uniform(0.5, 1.0), 2.0 * kPi / length * std::cos(heading),
            2.0 * kPi / length * std::sin(heading), random.uniform(0.0, 2.0 * kPi)};
}

// Where and how firmly the finger touched: a fingertip-shaped oval with a
// wobbly rim. Returns the depth inside the rim in pixels (negative outside).
struct ContactShape {
    Point centre;
    double half_width = 1.0;
    double half_height = 1.0;
    double tilt = 0.0;
    double wobble[2][2] = {{0.0, 0.0}, {0.0, 0.0}};  // amplitude, phase of the 3rd and 5th harmonics

    // u and v place the point in units of the tilted oval's half-axes. The rim radius is 1 plus
    // two small harmonics, and the gap to it is scaled by the shorter half-axis into pixels. With
    // half-axes 120 and 150 and no wobble, a point 60 pixels along the long axis has r = 0.4 and
    // depth 0.6 * 120 = 72.
    double depth(double x, double y) const
    {
        const Point local = rotate({x - centre.x, y - centre.y}, -tilt);
        const double u = local.x / half_width;
        const double v = local.y / half_height;
        const double r = std::sqrt(u * u + v * v);
        const double theta = std::atan2(v, u);
        const double rim = 1.0 + wobble[0][0] * std::sin(3.0 * theta + wobble[0][1]) +
                           wobble[1][0] * std::sin(5.0 * theta + wobble[1][1]);
        return (rim - r) * std::min(half_width, half_height);
    }
};

ContactShape random_contact(Random& random, int width, int height)
{
    ContactShape shape;
    // Fingertips are of a size: on a small sensor the touch runs off the picture.
    shape.centre = {0.5 * width + random.uniform(-18.0, 18.0), 0.5 * height + random.uniform(-12.0, 30.0)};
    shape.half_width = random.uniform(105.0, 140.0);
    shape.half_height = random.uniform(135.0, 180.0);
    shape.tilt = random.uniform(-0.2, 0.2);
    // Each harmonic's amplitude is at most 0.05, so the rim moves by at most a tenth of the
    // radius.
    for (auto& harmonic : shape.wobble) {
        harmonic[0] = random.uniform(0.0, 0.05);
        harmonic[1] = random.uniform(0.0, 2.0 * kPi);
    }
    return shape;
}

ImpressionTransform random_transform(Random& random, int master_width, int master_height, int width,
                                     int height, Point contact_centre)
{
    ImpressionTransform t;
    t.impression_centre = {0.5 * width, 0.5 * height};
    t.master_centre = {0.5 * master_width, 0.5 * master_height};
    t.angle = random.uniform(-kMaxRotation, kMaxRotation);
    t.shift = {random.uniform(-25.0, 25.0), random.uniform(-25.0, 25.0)};
    t.contact_centre = contact_centre;
    // Within 36 pixels of the contact centre there is no distortion; it rises to full over the
    // next 105 pixels.
    t.rigid_radius = 36.0;
    t.elastic_span = 105.0;
    // Both axes share one strength of 1 to 5, and each wave takes half to all of it.
    const double strength = random.uniform(1.0, 5.0);
    for (auto& wave : t.waves_x) wave = random_wave(random, strength);
    for (auto& wave : t.waves_y) wave = random_wave(random, strength);
    return t;
}

}  // namespace

Point ImpressionTransform::displacement(Point p) const
{
    // The weight is 0 inside rigid_radius and 1 beyond rigid_radius + elastic_span: at r = 88.5 it
    // is smoothstep(0.5) = 0.5.
    const double r = std::hypot(p.x - contact_centre.x, p.y - contact_centre.y);
    const double weight = smoothstep((r - rigid_radius) / elastic_span);
    // The early return skips the sine sums in the rigid zone.
    if (weight == 0.0) return {0.0, 0.0};
    Point d;
    for (const Wave& w : waves_x) d.x += w.amplitude * std::sin(w.kx * p.x + w.ky * p.y + w.phase);
    for (const Wave& w : waves_y) d.y += w.amplitude * std::sin(w.kx * p.x + w.ky * p.y + w.phase);
    return {weight * d.x, weight * d.y};
}

// Rotates about the impression centre, then adds the master centre, the shift and the displacement
// taken at the impression point.
Point ImpressionTransform::to_master(Point p) const
{
    const Point turned = rotate({p.x - impression_centre.x, p.y - impression_centre.y}, angle);
    const Point d = displacement(p);
    return {master_centre.x + turned.x + shift.x + d.x, master_centre.y + turned.y + shift.y + d.y};
}

Point ImpressionTransform::to_impression(Point q) const
{
    // The displacement is small and smooth, so a fixed-point search converges fast.
    Point p = impression_centre;
    // Twenty rounds of undoing the rigid part on q minus the displacement at the current guess,
    // starting from the impression centre.
    for (int i = 0; i < 20; ++i) {
        const Point d = displacement(p);
        const Point back =
            rotate({q.x - master_centre.x - shift.x - d.x, q.y - master_centre.y - shift.y - d.y}, -angle);
        p = {impression_centre.x + back.x, impression_centre.y + back.y};
    }
    return p;
}

// Angle 0 points up (toward negative y) and grows toward +x. Two points 4 pixels apart along the
// direction are mapped, and the mapped step is measured the same way, wrapped to [0, 2π).
double ImpressionTransform::angle_to_impression(Point q, double direction) const
{
    constexpr double kStep = 4.0;
    const Point a = to_impression(q);
    const Point b = to_impression({q.x + kStep * std::sin(direction), q.y - kStep * std::cos(direction)});
    double turned = std::atan2(b.x - a.x, a.y - b.y);
    return turned < 0.0 ? turned + 2.0 * kPi : turned;
}

// 30% larger plus 60 pixels leaves room around the impression for rotation, shift and distortion:
// width 400 gives 400 + 120 + 60 = 580.
int master_width_for(int width)
{
    return width + width * 3 / 10 + 60;
}
int master_height_for(int height)
{
    return height + height * 3 / 10 + 60;
}

Impression make_impression(const MasterPrint& master, std::uint64_t seed, int width, int height)
{
    Random random(seed);
    Impression out;
    out.width = width;
    out.height = height;
    // The contact is drawn before the transform; the draw order fixes which numbers each part
    // takes from the seed.
    const ContactShape contact = random_contact(random, width, height);
    out.transform =
        random_transform(random, master.ridges.width, master.ridges.height, width, height, contact.centre);

    // Pressure: a dry, light touch thins the ridges and breaks them up; a
    // heavy or wet one widens them.
    const double pressure = random.uniform(-0.3, 0.3);
    const double dryness = random.uniform(0.0, 1.0);
    const double background = random.uniform(225.0, 252.0);
    const double ink = random.uniform(15.0, 70.0);
    const double grain = random.uniform(2.0, 8.0);
    const Field patches = smooth_noise(random, width, height, 28.0);
    const Field specks = smooth_noise(random, width, height, 2.6);
    const Field firmness = smooth_noise(random, width, height, 70.0);
    const Field roughness = smooth_noise(random, width, height, 4.0);
    const Field blotches = smooth_noise(random, width, height, 7.0);

    std::vector<double> grey(static_cast<std::size_t>(width) * height);
    out.contact.assign(grey.size(), 0.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            // touch is 0 outside the rim, rises over the first 10 pixels inside it and is 1 deeper
            // in; untouched pixels skip the master and get only background and grain.
            const double touch = smoothstep(contact.depth(x, y) / kContactEdge);
            out.contact[i] = touch;
            double level = 0.0;
            if (touch > 0.0) {
                const Point q = out.transform.to_master({double(x), double(y)});
                // Skin is not flat: ridge edges are ragged and the pressure varies.
                const double ridge = master.ridges.sample(q.x, q.y, -1.0) + 0.18 * roughness.at(x, y);
                // Ridges thin out where the finger barely touches.
                const double threshold = pressure + 0.15 * firmness.at(x, y) + 0.45 * (1.0 - touch);
                // Ridge minus threshold passes through a ramp 0.9 wide centred 0.45 below zero:
                // ridge 0.2 with threshold 0.2 gives smoothstep(0.5) = 0.5 of full ink, times
                // touch.
                level = smoothstep((ridge - threshold + 0.45) / 0.9) * touch;
                const double dry = dryness * (0.5 + 0.5 * patches.at(x, y));
                // A speck above 1 - 0.9 * dry cuts the level to a quarter; the drier the spot, the
                // lower that bar and the more specks pass it.
                if (specks.at(x, y) > 1.0 - 0.9 * dry) level *= 0.25;
                level *= 0.82 + 0.18 * blotches.at(x, y);  // ink is uneven along the ridges
            }
            // Level 0 gives the background and level 1 the ink colour, plus grain times
            // random.normal(): background 240, ink 40 and level 0.5 give 140 before grain.
            grey[i] = background - (background - ink) * level + grain * random.normal();
        }
    }
    // A light blur makes the grain look like a sensor's rather than like dice.
    out.pixels.resize(grey.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0.0;
            double weight = 0.0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx;
                    const int sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
                    // A 3 x 3 kernel weighting the centre 4, edge neighbours 2 and corners 1, 16
                    // in all; at the border only in-bounds neighbours count, and the sum is
                    // divided by their own weight.
                    const double w = (dx == 0 ? 2.0 : 1.0) * (dy == 0 ? 2.0 : 1.0);
                    sum += w * grey[static_cast<std::size_t>(sy) * width + sx];
                    weight += w;
                }
            }
            // Rounded and clamped to 0 to 255 before the byte cast.
            out.pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(std::clamp(std::lround(sum / weight), 0L, 255L));
        }
    }

    for (std::size_t k = 0; k < master.minutiae.size(); ++k) {
        const SynthMinutia& m = master.minutiae[k];
        const Point p = out.transform.to_impression({m.x, m.y});
        // A minutia is kept only at least 8 pixels from every border and at least 14 pixels inside
        // the contact rim; master_index records which master minutia each kept one came from.
        if (p.x < kTruthMargin || p.y < kTruthMargin || p.x > width - 1 - kTruthMargin ||
            p.y > height - 1 - kTruthMargin || contact.depth(p.x, p.y) < kTruthDepth) {
            continue;
        }
        out.minutiae.push_back({p.x, p.y, out.transform.angle_to_impression({m.x, m.y}, m.angle), m.type});
        out.master_index.push_back(static_cast<int>(k));
    }
    return out;
}

}  // namespace ridgewise::synth
