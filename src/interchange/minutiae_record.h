// Finger minutiae records of the two interchange formats that share the magic
// "FMR\0" and the version " 20\0": ISO/IEC 19794-2:2005 and ANSI INCITS
// 378-2004. Both are big-endian; they differ in the general header (ANSI adds
// a CBEFF product identifier and has a 2- or 6-byte record length where ISO
// has 4 bytes) and in the unit of the minutia angle (ISO 360/256 degrees,
// ANSI 2 degrees, both counter-clockwise from +x with y downward).
//
//   general header         ISO                      ANSI
//     magic, version       8                        8
//     record length        4                        2, or 0 then 4 when over 65535
//     product identifier   -                        4 (owner, type)
//     capture equipment    2 (4 bits flags, 12 id)  2
//     image width, height  2 + 2                    2 + 2
//     x, y resolution      2 + 2 (pixels per cm)    2 + 2
//     finger views         1                        1
//     reserved             1                        1
//   per finger view: position 1, view number 4 bits and impression type 4 bits,
//     quality 1, minutiae count 1; per minutia 6 bytes: type 2 bits and x 14
//     bits, 2 reserved bits and y 14 bits, angle 1, quality 1; then the
//     extended data: its length in 2 bytes (0: none) and areas of type code 2,
//     area length 2 (counting these 4 bytes) and data.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "elastic/elastic_template.h"

namespace ridgewise {

enum class RecordFormat { iso, ansi };

// "ISO/IEC 19794-2" or "ANSI INCITS 378", for messages.
std::string_view record_format_name(RecordFormat format);

constexpr int kMaxRecordCoordinate = (1 << 14) - 1;  // 14-bit positions
constexpr int kMaxViewMinutiae = 255;
constexpr int kMaxFingerPosition = 10;
constexpr int kMaxViewNumber = 15;
constexpr int kMaxRecordQuality = 100;
constexpr int kRidgeCountAreaType = 1;
constexpr int kMaxRidgeCountMethod = 2;  // non-specific, four-neighbour, eight-neighbour

// Pixels per centimetre of 500 dpi, the resolution of the formats' examples
// and of the shared prints.
constexpr int kDefaultPixelsPerCm = 197;

// One area of a view's extended data, kept as it came: only the ridge-count
// area (type 1) means the same in both formats.
struct ExtendedDataArea {
    int type = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const ExtendedDataArea&) const = default;
};

struct FingerView {
    int finger_position = 0;  // 0 unknown, 1..10 right thumb .. left little finger
    int view_number = 0;      // 0..15
    int impression_type = 0;  // 0..3 plain/rolled, live-scan/non-live-scan; 8 swipe
    int quality = 0;          // 0..100
    // Positions in pixels of the record's image, top-left origin, y downward;
    // directions in radians counter-clockwise from +x as seen on screen.
    std::vector<ElasticMinutia> minutiae;
    std::vector<ExtendedDataArea> extended;

    bool operator==(const FingerView&) const = default;
};

struct MinutiaeRecord {
    RecordFormat format = RecordFormat::iso;
    int capture_equipment = 0;     // the 16 bits as stored
    std::uint32_t product_id = 0;  // ANSI only: CBEFF owner << 16 | type
    int width = 0;                 // image size in pixels, 1..65535
    int height = 0;
    int x_resolution = kDefaultPixelsPerCm;  // pixels per cm, 1..65535
    int y_resolution = kDefaultPixelsPerCm;
    std::vector<FingerView> views;

    bool operator==(const MinutiaeRecord&) const = default;
};

}  // namespace ridgewise
