// Between a record's finger view and the elastic matcher's template.
#pragma once

#include <string>
#include <string_view>

#include "elastic/elastic_template.h"
#include "interchange/minutiae_record.h"

namespace ridgewise {

// The template of finger view `view` (counting from 1) of `record`. The
// matcher measures distances in pixels of 500 dpi prints: a record of another
// resolution has its positions and image size scaled to 197 pixels per cm.
// Empty on success; otherwise a sentence naming `source`, with `out` untouched.
std::string view_template(const MinutiaeRecord& record, int view, std::string_view source,
                          ElasticTemplate& out);

struct RecordHeader {
    RecordFormat format = RecordFormat::iso;
    int x_resolution = kDefaultPixelsPerCm;  // pixels per cm
    int y_resolution = kDefaultPixelsPerCm;
    int finger_position = 0;  // unknown
    int impression_type = 0;  // live-scan plain
};

// A one-view record of `print`. A view holds at most 255 minutiae: when the
// template has more, the 255 of highest quality are kept (the earlier of
// equal ones), still in template order. The view's quality is the mean
// quality of the minutiae it holds, rounded (0 without minutiae).
MinutiaeRecord record_of_template(const ElasticTemplate& print, const RecordHeader& header);

// Pixels per centimetre of a resolution in dots per inch, rounded.
int pixels_per_cm(double dpi);

}  // namespace ridgewise
