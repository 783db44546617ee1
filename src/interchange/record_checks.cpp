/*
 * Range checks on a minutiae record's image fields, finger views, single minutiae and ridge-count
 * areas. Each returns an empty string when the values fit, or a phrase naming the first one that
 * does not. Fields are tested in a fixed order and the first failure wins, so a record with
 * several bad values reports only one. Limits come from the constants of minutiae_record.h and the
 * codes of record_layout.
 */
#include "interchange/record_checks.h"

#include "interchange/record_layout.h"

namespace ridgewise {
namespace {

std::string view_name(std::size_t view_index)
{
    return "finger view " + std::to_string(view_index);
}

std::string out_of(long long value, const char* range)
{
    // For example, out_of(12, "0..10") gives "12 (0..10)".
    return std::to_string(value) + " (" + range + ")";
}

}  // namespace

std::string image_problem(long long width, long long height, long long x_resolution, long long y_resolution)
{
    // Size is tested first, so a bad size hides a bad resolution.
    if (width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF) {
        return "its image size " + std::to_string(width) + " x " + std::to_string(height) +
               " is outside 1..65535";
    }
    if (x_resolution < 1 || x_resolution > 0xFFFF || y_resolution < 1 || y_resolution > 0xFFFF) {
        return "its resolution " + std::to_string(x_resolution) + " x " + std::to_string(y_resolution) +
               " pixels per cm is outside 1..65535";
    }
    return {};
}

std::string view_header_problem(const FingerView& view, std::size_t view_index)
{
    const std::string name = view_name(view_index);
    if (view.finger_position < 0 || view.finger_position > kMaxFingerPosition)
        return name + " has finger position " + out_of(view.finger_position, "0..10");
    if (view.view_number < 0 || view.view_number > kMaxViewNumber)
        return name + " has view number " + out_of(view.view_number, "0..15");
    if (!record_layout::is_impression_type(view.impression_type))
        return name + " has impression type " + out_of(view.impression_type, "0..3 or 8");
    if (view.quality < 0 || view.quality > kMaxRecordQuality)
        return name + " has quality " + out_of(view.quality, "0..100");
    // A view's minutiae count is stored in one byte.
    if (view.minutiae.size() > kMaxViewMinutiae)
        return name + " holds " + std::to_string(view.minutiae.size()) + " minutiae, more than 255";
    return {};
}

std::string minutia_problem(std::size_t view_index, std::size_t minutia_index, int x, int y, int type,
                            int angle_code, int quality, const MinutiaeRecord& record)
{
    const std::string name = "minutia " + std::to_string(minutia_index) + " of " + view_name(view_index);
    // The 14-bit limit applies even when the image is larger: x 20000 fails in a 30000-pixel-wide
    // image.
    if (x < 0 || x >= record.width || y < 0 || y >= record.height || x > kMaxRecordCoordinate ||
        y > kMaxRecordCoordinate) {
        return name + " lies at (" + std::to_string(x) + ", " + std::to_string(y) + "), outside the " +
               std::to_string(record.width) + " x " + std::to_string(record.height) + " image";
    }
    if (type != record_layout::kTypeOther && type != record_layout::kTypeEnding &&
        type != record_layout::kTypeBifurcation) {
        return name + " has type " + out_of(type, "0 other, 1 ending, 2 bifurcation");
    }
    // ANSI codes are 2-degree steps (0..179) and ISO codes 1.40625-degree steps (0..255), so code
    // 200 passes for ISO and fails for ANSI.
    const int angle_codes = record.format == RecordFormat::ansi ? 180 : 256;
    if (angle_code < 0 || angle_code >= angle_codes) {
        return name + " has angle " +
               out_of(angle_code, record.format == RecordFormat::ansi ? "0..179 in steps of 2 degrees"
                                                                      : "0..255 in steps of 1.40625 degrees");
    }
    if (quality < 0 || quality > kMaxRecordQuality) return name + " has quality " + out_of(quality, "0..100");
    return {};
}

std::string area_problem(const ExtendedDataArea& area, std::size_t view_index, std::size_t minutiae)
{
    const std::string name = "the ridge-count data of " + view_name(view_index);
    // Areas of other types are kept as they came and are not checked.
    if (area.type != kRidgeCountAreaType) return {};
    // The first byte is the extraction method; the rest are count entries.
    if (area.data.empty()) return name + " has no extraction method";
    if (area.data[0] > kMaxRidgeCountMethod)
        return name + " has extraction method " + out_of(area.data[0], "0..2");
    // Example: 8 data bytes leave 7 for counts, which is not a whole number of 3-byte entries, so
    // the check fails.
    if ((area.data.size() - 1) % record_layout::kRidgeCountBytes != 0) {
        return name + " holds " + std::to_string(area.data.size() - 1) +
               " bytes of counts, not a whole number of 3-byte entries";
    }
    // Writers differ on whether minutia indexes count from 0 or from 1:
    // any index up to the view's minutiae count names one of them.
    for (std::size_t at = 1; at < area.data.size(); at += record_layout::kRidgeCountBytes) {
        // The first two bytes of each entry name minutiae. In a view of 40 minutiae, index 40
        // passes and 41 fails.
        for (const std::size_t index : {area.data[at], area.data[at + 1]}) {
            if (index > minutiae) {
                return name + " names minutia " + std::to_string(index) + " of " + std::to_string(minutiae);
            }
        }
    }
    return {};
}

}  // namespace ridgewise
