/*
 * Converts between records and the elastic matcher's templates. view_template rescales one view to
 * kDefaultPixelsPerCm, turning directions when the two axes scale differently. record_of_template
 * goes the other way: it keeps at most kMaxViewMinutiae minutiae chosen by quality, leaves
 * positions in template pixels and writes the resolution given in the header.
 */
#include "interchange/record_template.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ridgewise {

std::string view_template(const MinutiaeRecord& record, int view, std::string_view source,
                          ElasticTemplate& out)
{
    const int views = static_cast<int>(record.views.size());
    if (view < 1 || view > views) {
        return std::string(source) + " holds " + std::to_string(views) + " finger view" +
               (views == 1 ? "" : "s") + "; there is no view " + std::to_string(view) + ".";
    }
    // E.g. a record at 394 pixels per cm gives sx = 197 / 394 = 0.5, so an image 800 pixels wide
    // becomes 400.
    const double sx = static_cast<double>(kDefaultPixelsPerCm) / record.x_resolution;
    const double sy = static_cast<double>(kDefaultPixelsPerCm) / record.y_resolution;
    ElasticTemplate print;
    // At least 1, so that a tiny image does not round to an empty one.
    print.width = std::max(1, static_cast<int>(std::lround(record.width * sx)));
    print.height = std::max(1, static_cast<int>(std::lround(record.height * sy)));
    print.minutiae = record.views[static_cast<std::size_t>(view - 1)].minutiae;
    // At the matcher's own resolution the minutiae are copied unchanged.
    if (sx != 1.0 || sy != 1.0) {
        for (ElasticMinutia& m : print.minutiae) {
            m.x = static_cast<float>(m.x * sx);
            m.y = static_cast<float>(m.y * sy);
            // Unequal scales turn directions too.
            const double turned = std::atan2(std::sin(m.direction) * sy, std::cos(m.direction) * sx);
            // atan2 gives (-pi, pi], and adding a full turn moves negative results into [0, 2pi);
            // e.g. sx 1 and sy 0.5 turn pi/4 into about 0.464.
            m.direction = static_cast<float>(turned < 0 ? turned + 2.0 * std::acos(-1.0) : turned);
        }
    }
    out = std::move(print);
    return {};
}

MinutiaeRecord record_of_template(const ElasticTemplate& print, const RecordHeader& header)
{
    std::vector<std::size_t> kept(print.minutiae.size());
    std::iota(kept.begin(), kept.end(), std::size_t{0});
    if (kept.size() > kMaxViewMinutiae) {
        // The stable sort keeps the earlier of equal qualities first, and the sort after the cut
        // restores template order.
        std::stable_sort(kept.begin(), kept.end(), [&print](std::size_t a, std::size_t b) {
            return print.minutiae[a].quality > print.minutiae[b].quality;
        });
        kept.resize(kMaxViewMinutiae);
        std::sort(kept.begin(), kept.end());
    }
    FingerView view;
    view.finger_position = header.finger_position;
    view.impression_type = header.impression_type;
    int quality_sum = 0;
    for (const std::size_t i : kept) {
        view.minutiae.push_back(print.minutiae[i]);
        quality_sum += print.minutiae[i].quality;
    }
    // E.g. qualities 40 and 41 average 40.5, which rounds to 41; a view without minutiae keeps its
    // default quality.
    if (!kept.empty())
        view.quality = static_cast<int>(std::lround(static_cast<double>(quality_sum) / kept.size()));

    MinutiaeRecord record;
    record.format = header.format;
    record.width = print.width;
    record.height = print.height;
    record.x_resolution = header.x_resolution;
    record.y_resolution = header.y_resolution;
    record.views.push_back(std::move(view));
    return record;
}

int pixels_per_cm(double dpi)
{
    // E.g. 500 dpi gives 196.85, which rounds to 197.
    return static_cast<int>(std::lround(dpi / 2.54));
}

}  // namespace ridgewise
