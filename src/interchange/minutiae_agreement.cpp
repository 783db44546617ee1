/*
 * For each minutia of a reference template, decides whether another template has a near one with a
 * similar direction, or failing that a near one pointing roughly the opposite way. Counts from
 * several prints can be summed with +=.
 */
#include "interchange/minutiae_agreement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridgewise {
namespace {

double direction_gap(double a, double b)
{
    // Smallest angle between two directions, in 0..pi. For 0.1 and 6.2 the difference is 6.1, and
    // 2 pi - 6.1 gives about 0.18.
    const double d = std::fmod(std::fabs(a - b), 2.0 * std::numbers::pi);
    return std::min(d, 2.0 * std::numbers::pi - d);
}

}  // namespace

AgreementCounts& AgreementCounts::operator+=(const AgreementCounts& more)
{
    minutiae += more.minutiae;
    found += more.found;
    opposite += more.opposite;
    return *this;
}

AgreementCounts minutiae_agreement(const ElasticTemplate& reference, const ElasticTemplate& other,
                                   double distance, double angle)
{
    AgreementCounts counts;
    counts.minutiae = reference.minutiae.size();
    for (const ElasticMinutia& r : reference.minutiae) {
        bool found = false;
        bool opposite = false;
        for (const ElasticMinutia& o : other.minutiae) {
            // Euclidean distance; a minutia exactly at `distance` still counts as near.
            if (std::hypot(r.x - o.x, r.y - o.y) > distance) continue;
            const double gap = direction_gap(r.direction, o.direction);
            // Every near minutia is tested. found takes priority over opposite, so each reference
            // minutia adds to at most one of the two counts.
            found = found || gap <= angle;
            opposite = opposite || gap >= std::numbers::pi - angle;
        }
        if (found)
            ++counts.found;
        else if (opposite)
            ++counts.opposite;
    }
    return counts;
}

}  // namespace ridgewise
