/*
 * Builds the ridge-orientation model of a master and samples it. A finger class is drawn with
 * fixed shares, then cores and deltas (or, for plain arches, a hump) are placed around the picture
 * middle at offsets scaled to a nominal fingertip. The angle at any point is the sum of half polar
 * angles around the cores minus those around the deltas, plus the arch bend, wrapped to [0, pi).
 * Each class draws its random numbers in a fixed order, so a seed always reproduces the same
 * model.
 */
#include "synth/orientation_model.h"

#include <cmath>
#include <numbers>

namespace ridgewise::synth {

namespace {

constexpr double kPi = std::numbers::pi;
// Offsets scale with this nominal size, not the picture size, so the spacing of singular points in
// pixels does not change with the picture.
constexpr double kFingerWidth = 330.0;  // pixels at 500 dpi
constexpr double kFingerHeight = 400.0;

double wrap_half_turn(double angle)
{
    // fmod keeps the sign of its argument, so negative results are moved up by pi, e.g. -0.3
    // becomes pi - 0.3; ridge orientation repeats every half turn.
    angle = std::fmod(angle, kPi);
    return angle < 0.0 ? angle + kPi : angle;
}

FingerClass random_class(Random& random)
{
    // Roughly the shares of the classes in real fingers.
    const double r = random.uniform();
    // Cumulative thresholds give arch 5%, tented arch 5%, left loop 33%, right loop 33% and whorl
    // 24%.
    if (r < 0.05) return FingerClass::arch;
    if (r < 0.10) return FingerClass::tented_arch;
    if (r < 0.43) return FingerClass::left_loop;
    if (r < 0.76) return FingerClass::right_loop;
    return FingerClass::whorl;
}

}  // namespace

const char* finger_class_name(FingerClass finger_class)
{
    switch (finger_class) {
        case FingerClass::arch:
            return "arch";
        case FingerClass::tented_arch:
            return "tented arch";
        case FingerClass::left_loop:
            return "left loop";
        case FingerClass::right_loop:
            return "right loop";
        case FingerClass::whorl:
            return "whorl";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

double OrientationModel::angle_at(double x, double y) const
{
    double angle = 0.0;
    // Circling a core adds pi to the summed angle and circling a delta subtracts pi.
    for (const Point& core : cores) angle += 0.5 * std::atan2(y - core.y, x - core.x);
    for (const Point& delta : deltas) angle -= 0.5 * std::atan2(y - delta.y, x - delta.x);
    // Only plain arches set a nonzero strength; other classes skip the hump.
    if (arch_strength != 0.0) {
        const double u = (x - arch_centre.x) / arch_width;
        const double v = (y - arch_centre.y) / arch_width;
        // The slope is odd in u: zero on the hump's centre line, largest at |u| = 1, and fading
        // with distance along both axes; atan turns it into an added angle.
        const double slope = arch_strength * u * std::exp(-0.5 * u * u) * std::exp(-0.5 * v * v);
        angle += std::atan(slope);
    }
    return wrap_half_turn(angle);
}

OrientationModel random_orientation_model(Random& random, int width, int height)
{
    OrientationModel model;
    model.finger_class = random_class(random);
    // A finger is about the same size whatever the picture: singular points
    // are placed on a fingertip of nominal size around the middle.
    const double w = kFingerWidth;
    const double h = kFingerHeight;
    const double cx = 0.5 * width + random.uniform(-0.05, 0.05) * w;
    // Rows grow downward, so subtracting 5% of the finger height puts the centre slightly above
    // the middle before jitter.
    const double cy = 0.5 * height - 0.05 * h + random.uniform(-0.05, 0.05) * h;
    switch (model.finger_class) {
        case FingerClass::arch:
            model.arch_centre = {cx, cy + 0.1 * h};
            model.arch_width = random.uniform(0.12, 0.2) * w;
            model.arch_strength = random.uniform(1.2, 2.2);
            break;
        case FingerClass::tented_arch:
            model.cores.push_back({cx, cy});
            model.deltas.push_back(
                {cx + random.uniform(-0.03, 0.03) * w, cy + random.uniform(0.12, 0.2) * h});
            break;
        case FingerClass::left_loop:
        case FingerClass::right_loop: {
            // A left loop gets its core a little left of centre and its delta to the right and
            // below; a right loop mirrors both.
            const double side = model.finger_class == FingerClass::left_loop ? 1.0 : -1.0;
            model.cores.push_back({cx - side * 0.05 * w, cy - 0.05 * h});
            model.deltas.push_back(
                {cx + side * random.uniform(0.18, 0.28) * w, cy + random.uniform(0.2, 0.3) * h});
            break;
        }
        case FingerClass::whorl: {
            // The two whorl cores sit above and below the centre, shifted sideways in opposite
            // directions by the tilt, with one delta below on each side.
            const double spread = random.uniform(0.03, 0.07) * h;
            const double tilt = random.uniform(-0.04, 0.04) * w;
            model.cores.push_back({cx + tilt, cy - spread});
            model.cores.push_back({cx - tilt, cy + spread});
            model.deltas.push_back({cx - random.uniform(0.22, 0.3) * w, cy + random.uniform(0.22, 0.3) * h});
            model.deltas.push_back({cx + random.uniform(0.22, 0.3) * w, cy + random.uniform(0.22, 0.3) * h});
            break;
        }
    }
    return model;
}

Field orientation_field(const OrientationModel& model, int width, int height)
{
    Field field(width, height);
    for (int y = 0; y < height; ++y) {
        // Adding 0.5 samples each pixel at its centre.
        for (int x = 0; x < width; ++x) field.at(x, y) = model.angle_at(x + 0.5, y + 0.5);
    }
    return field;
}

}  // namespace ridgewise::synth
