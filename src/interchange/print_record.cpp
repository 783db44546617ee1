/*
 * Builds a finger minutiae record from a print's detector output and its bitmap header.
 * stated_resolution reads the header's pixels-per-metre fields and converts them to pixels per
 * centimetre. record_of_print builds the elastic template, drops minutiae outside the picture's
 * own size, and passes the template, format and chosen resolution to record_of_template.
 */
#include "interchange/print_record.h"

#include <algorithm>
#include <cmath>

#include "elastic/elastic_template.h"
#include "interchange/record_template.h"

namespace ridgewise {
namespace {

constexpr std::size_t kPixelsPerMetreAt = 24;  // x, then y, in the information header

long pixels_per_metre(const ImageRecord& image, std::size_t at)
{
    // Reads a little-endian signed 32-bit value at `at`. It gives 0 when the header is too short,
    // and stated_resolution rejects 0.
    if (image.info.size() < at + 4) return 0;
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(image.info[at + k]); };
    return static_cast<std::int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
}

}  // namespace

std::optional<Resolution> stated_resolution(const ImageRecord& image)
{
    // 19685 pixels per metre becomes 196.85 and rounds to 197.
    const long x = std::lround(pixels_per_metre(image, kPixelsPerMetreAt) / 100.0);
    const long y = std::lround(pixels_per_metre(image, kPixelsPerMetreAt + 4) / 100.0);
    // Zero, negative or oversized values leave no usable resolution.
    if (x < 1 || x > 0xFFFF || y < 1 || y > 0xFFFF) return std::nullopt;
    return Resolution{static_cast<int>(x), static_cast<int>(y)};
}

MinutiaeRecord record_of_print(const ImageRecord& image, const DetectorOutput& outputs, RecordFormat format,
                               std::optional<double> dpi)
{
    ElasticTemplate print = make_elastic_template(outputs);
    print.width = image.file_width;
    print.height = image.file_height;
    std::erase_if(print.minutiae, [&print](const ElasticMinutia& m) {
        // Rounded as the record's whole pixels will be: with a file width of 357, a minutia at x
        // 356.4 stays, while one at 356.6 rounds to 357 and is removed.
        return std::lround(m.x) >= print.width || std::lround(m.y) >= print.height;
    });
    RecordHeader header;
    header.format = format;
    const Resolution resolution = dpi ? Resolution{pixels_per_cm(*dpi), pixels_per_cm(*dpi)}
                                      : stated_resolution(image).value_or(Resolution{});
    header.x_resolution = resolution.x;
    header.y_resolution = resolution.y;
    return record_of_template(print, header);
}

}  // namespace ridgewise
