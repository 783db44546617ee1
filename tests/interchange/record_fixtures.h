// Small records written out by hand, byte by byte, so that the codec is
// checked against the formats' layout rather than against itself.
#pragma once

#include <cstdint>
#include <numbers>
#include <vector>

#include "interchange/minutiae_record.h"

namespace ridgewise::testing {

using RecordBytes = std::vector<std::uint8_t>;

// One view (finger 2, view 3, impression type 1, quality 60) of a 388 x 374
// image at 197 pixels per cm: an ending at (100, 200) pointing up (90
// degrees), quality 80, and a bifurcation at (387, 0) at code 255 (ISO) or
// 179 (ANSI), quality 0; no extended data.
// One line per field.
// clang-format off
inline RecordBytes hand_made_iso()
{
    return {
        'F', 'M', 'R', 0, ' ', '2', '0', 0,  // magic, version
        0, 0, 0, 42,                         // record length
        0, 0,                                // capture equipment
        0x01, 0x84, 0x01, 0x76,              // 388 x 374
        0, 197, 0, 197,                      // pixels per cm
        1, 0,                                // views, reserved
        2, 0x31, 60, 2,                      // position, view 3 / impression 1, quality, count
        0x40, 100, 0, 200, 64, 80,           // ending (100, 200), 64 x 1.40625 = 90 degrees
        0x81, 0x83, 0, 0, 255, 0,            // bifurcation (387, 0)
        0, 0,                                // no extended data
    };
}

inline RecordBytes hand_made_ansi()
{
    return {
        'F', 'M', 'R', 0, ' ', '2', '0', 0,  // magic, version
        0, 44,                               // record length
        0, 1, 0, 2,                          // CBEFF product owner 1, type 2
        0, 0,                                // capture equipment
        0x01, 0x84, 0x01, 0x76,              // 388 x 374
        0, 197, 0, 197,                      // pixels per cm
        1, 0,                                // views, reserved
        2, 0x31, 60, 2,                      // position, view 3 / impression 1, quality, count
        0x40, 100, 0, 200, 45, 80,           // ending (100, 200), 45 x 2 = 90 degrees
        0x81, 0x83, 0, 0, 179, 0,            // bifurcation (387, 0), 358 degrees
        0, 0,                                // no extended data
    };
}
// clang-format on

// What both hand-made records hold, in the given format.
inline MinutiaeRecord hand_made_record(RecordFormat format)
{
    const double unit = format == RecordFormat::ansi ? 2.0 : 360.0 / 256.0;
    const int last = format == RecordFormat::ansi ? 179 : 255;
    MinutiaeRecord record;
    record.format = format;
    record.product_id = format == RecordFormat::ansi ? 0x00010002u : 0u;
    record.width = 388;
    record.height = 374;
    FingerView view;
    view.finger_position = 2;
    view.view_number = 3;
    view.impression_type = 1;
    view.quality = 60;
    const auto radians = [](double degrees) {
        return static_cast<float>(degrees * std::numbers::pi / 180.0);
    };
    view.minutiae = {{100, 200, radians(90.0), MinutiaKind::ending, 80},
                     {387, 0, radians(last * unit), MinutiaKind::bifurcation, 0}};
    record.views.push_back(view);
    return record;
}

}  // namespace ridgewise::testing
