/*
 * Checks the minutiae record codec against the hand-written fixture bytes in both directions. It
 * also checks that writing then reading a varied two-view record keeps every field in ISO and in
 * ANSI form. Further tests cover the 4-byte ANSI length past 65535 bytes, rounding to pixels and
 * to each format's angle unit, conversion between the formats, the counter-clockwise angle
 * convention, and records the writer refuses with std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "interchange/record_codec.h"
#include "interchange/record_fixtures.h"

namespace ridgewise {
namespace {

using testing::RecordBytes;

constexpr float kTwoPi = static_cast<float>(2.0 * std::numbers::pi);

// Gives the shortest angle between two directions: fmod folds the gap into [0, 2pi) and the min
// takes the shorter way round. For 0.1 and 2pi - 0.1 the folded gap is 2pi - 0.2, so the result is
// 0.2.
float turn_difference(float a, float b)
{
    const float d = std::fmod(std::fabs(a - b), kTwoPi);
    return std::min(d, kTwoPi - d);
}

// Equal fields, directions equal within `angle_tolerance` radians.
void expect_same_record(const MinutiaeRecord& a, const MinutiaeRecord& b, float angle_tolerance = 1e-5f)
{
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.product_id, b.product_id);
    EXPECT_EQ(a.capture_equipment, b.capture_equipment);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.x_resolution, b.x_resolution);
    EXPECT_EQ(a.y_resolution, b.y_resolution);
    ASSERT_EQ(a.views.size(), b.views.size());
    for (std::size_t v = 0; v < a.views.size(); ++v) {
        const FingerView& va = a.views[v];
        const FingerView& vb = b.views[v];
        EXPECT_EQ(va.finger_position, vb.finger_position);
        EXPECT_EQ(va.view_number, vb.view_number);
        EXPECT_EQ(va.impression_type, vb.impression_type);
        EXPECT_EQ(va.quality, vb.quality);
        EXPECT_EQ(va.extended, vb.extended);
        ASSERT_EQ(va.minutiae.size(), vb.minutiae.size());
        for (std::size_t i = 0; i < va.minutiae.size(); ++i) {
            const ElasticMinutia& ma = va.minutiae[i];
            const ElasticMinutia& mb = vb.minutiae[i];
            EXPECT_EQ(ma.x, mb.x) << "view " << v << " minutia " << i;
            EXPECT_EQ(ma.y, mb.y) << "view " << v << " minutia " << i;
            EXPECT_EQ(ma.kind, mb.kind) << "view " << v << " minutia " << i;
            EXPECT_EQ(ma.quality, mb.quality) << "view " << v << " minutia " << i;
            EXPECT_LE(turn_difference(ma.direction, mb.direction), angle_tolerance)
                << "view " << v << " minutia " << i;
        }
    }
}

// A reported problem fails the current test without stopping it; success is an empty problem
// string.
MinutiaeRecord decoded(const RecordBytes& bytes)
{
    MinutiaeRecord record;
    const std::string problem = decode_minutiae_record(bytes, "record", record);
    EXPECT_EQ(problem, "");
    return record;
}

// Two views, minutiae of every kind and an extended area of each sort.
MinutiaeRecord varied_record(RecordFormat format)
{
    MinutiaeRecord record = testing::hand_made_record(format);
    record.capture_equipment = 0x1ABC;
    record.x_resolution = 394;
    record.y_resolution = 390;
    record.width = 16000;
    record.height = 900;
    FingerView second;
    second.finger_position = 10;
    second.view_number = 15;
    second.impression_type = 8;
    second.quality = 100;
    for (int i = 0; i < 40; ++i) {
        // Codes step by 37 through the format's range, and record_angle turns each into an exactly
        // representable direction. x spreads over the 16000-pixel width, y falls from 899 to 626
        // inside the 900 rows, kind cycles through three values and quality stays within 0..100.
        const int code = (i * 37) % (format == RecordFormat::ansi ? 180 : 256);
        second.minutiae.push_back({static_cast<float>(i * 397 % 16000), static_cast<float>(899 - i * 7),
                                   record_angle(code, format), static_cast<MinutiaKind>(i % 3),
                                   static_cast<std::uint8_t>(i * 5 % 101)});
    }
    // One ridge-count area, one area of type 2 and one empty area; the field comparison and the
    // re-encode check both need their order and bytes kept.
    second.extended = {
        {kRidgeCountAreaType, {2, 1, 2, 5, 40, 3, 0}}, {2, {0x41, 0, 10, 0, 20, 7}}, {0x0123, {}}};
    record.views.push_back(second);
    return record;
}

TEST(RecordCodec, HandWrittenIsoBytesReadAsTheyWereMeant)
{
    expect_same_record(decoded(testing::hand_made_iso()), testing::hand_made_record(RecordFormat::iso));
}

TEST(RecordCodec, HandWrittenAnsiBytesReadAsTheyWereMeant)
{
    expect_same_record(decoded(testing::hand_made_ansi()), testing::hand_made_record(RecordFormat::ansi));
}

TEST(RecordCodec, WritesTheHandWrittenBytes)
{
    // Byte-for-byte equality, so any change to field order, field widths or the length field shows
    // here.
    EXPECT_EQ(encode_minutiae_record(testing::hand_made_record(RecordFormat::iso)), testing::hand_made_iso());
    EXPECT_EQ(encode_minutiae_record(testing::hand_made_record(RecordFormat::ansi)),
              testing::hand_made_ansi());
}

TEST(RecordCodec, EveryFieldSurvivesWritingAndReadingInBothFormats)
{
    for (const RecordFormat format : {RecordFormat::iso, RecordFormat::ansi}) {
        SCOPED_TRACE(std::string(record_format_name(format)));
        const MinutiaeRecord record = varied_record(format);
        const RecordBytes bytes = encode_minutiae_record(record);
        expect_same_record(decoded(bytes), record);
        // Re-encoding the decoded record must give identical bytes, so decoding drops nothing the
        // writer uses.
        EXPECT_EQ(encode_minutiae_record(decoded(bytes)), bytes);
    }
}

TEST(RecordCodec, AnsiRecordsPast65535BytesUseTheLongLength)
{
    // Keeps one view, then adds 43 views of kMaxViewMinutiae minutiae each, so the record passes
    // 65535 bytes, as the assertion below checks.
    MinutiaeRecord record = varied_record(RecordFormat::ansi);
    record.views.resize(1);
    FingerView full;
    for (int i = 0; i < kMaxViewMinutiae; ++i)
        full.minutiae.push_back(
            {static_cast<float>(i), static_cast<float>(i), 0.0f, MinutiaKind::ending, 50});
    record.views.insert(record.views.end(), 43, full);
    const RecordBytes bytes = encode_minutiae_record(record);
    ASSERT_GT(bytes.size(), 0xFFFFu);
    // In the long form the 2-byte length at offset 8 is zero, and a 4-byte big-endian length at
    // offsets 10 to 13 gives the full size.
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(bytes[9], 0);
    EXPECT_EQ(static_cast<std::size_t>(bytes[10] << 24 | bytes[11] << 16 | bytes[12] << 8 | bytes[13]),
              bytes.size());
    expect_same_record(decoded(bytes), record);
}

TEST(RecordCodec, PositionsRoundToPixelsAndDirectionsToTheFormatsUnit)
{
    for (const RecordFormat format : {RecordFormat::iso, RecordFormat::ansi}) {
        SCOPED_TRACE(std::string(record_format_name(format)));
        const float unit = kTwoPi / (format == RecordFormat::ansi ? 180.0f : 256.0f);
        MinutiaeRecord record = testing::hand_made_record(format);
        std::vector<ElasticMinutia>& minutiae = record.views[0].minutiae;
        minutiae.clear();
        for (int i = 0; i < 200; ++i) {
            minutiae.push_back({i * 1.37f, 373.4f - i * 1.1f, i * 0.0317f, MinutiaKind::ending, 1});
        }
        minutiae.push_back(
            {5, 5, kTwoPi - 0.4f * unit, MinutiaKind::ending, 1});  // rounds to 0, not a full turn
        // A negative direction must come back wrapped into [0, 2pi), within half a unit of -0.25.
        minutiae.push_back({5, 5, -0.25f, MinutiaKind::ending, 1});
        const MinutiaeRecord back = decoded(encode_minutiae_record(record));
        ASSERT_EQ(back.views[0].minutiae.size(), minutiae.size());
        for (std::size_t i = 0; i < minutiae.size(); ++i) {
            const ElasticMinutia& m = back.views[0].minutiae[i];
            EXPECT_EQ(m.x, std::round(minutiae[i].x));
            EXPECT_EQ(m.y, std::round(minutiae[i].y));
            EXPECT_LE(turn_difference(m.direction, minutiae[i].direction), unit / 2 + 1e-5f) << i;
            EXPECT_LT(m.direction, kTwoPi);
            EXPECT_GE(m.direction, 0.0f);
        }
    }
}

TEST(RecordCodec, AnsiToIsoToAnsiIsLosslessAndIsoToAnsiToIsoLosesOnlyAngleSteps)
{
    // Relabels the record in the target format, then writes and reads it, so every value passes
    // through that format's encoding.
    const auto converted = [](MinutiaeRecord record, RecordFormat format) {
        record.format = format;
        return decoded(encode_minutiae_record(record));
    };
    MinutiaeRecord ansi = varied_record(RecordFormat::ansi);
    ansi.product_id = 0;  // ISO has no place for it
    // This is lossless because half an ISO step (0.703 degrees) is less than half an ANSI step (1
    // degree). ANSI code 1 (2 degrees) becomes ISO code round(1.422) = 1 at 1.40625 degrees, then
    // returns as ANSI round(0.703) = 1.
    expect_same_record(converted(converted(ansi, RecordFormat::iso), RecordFormat::ansi), ansi);
    EXPECT_EQ(encode_minutiae_record(converted(converted(ansi, RecordFormat::iso), RecordFormat::ansi)),
              encode_minutiae_record(ansi));

    MinutiaeRecord iso = varied_record(RecordFormat::iso);
    iso.product_id = 0;
    // Half an ANSI step and half an ISO step at most.
    expect_same_record(converted(converted(iso, RecordFormat::ansi), RecordFormat::iso), iso,
                       kTwoPi / 180.0f / 2 + kTwoPi / 256.0f / 2 + 1e-5f);
}

TEST(RecordCodec, AnglesCountCounterClockwiseFromTheRight)
{
    // Code 0 points along positive x and codes grow counter-clockwise: a quarter turn is 64 of 256
    // ISO steps, and a half turn is 90 of 180 ANSI steps.
    EXPECT_EQ(record_angle_code(0.0f, RecordFormat::iso), 0);
    EXPECT_EQ(record_angle_code(kTwoPi / 4, RecordFormat::iso), 64);
    EXPECT_EQ(record_angle_code(kTwoPi / 2, RecordFormat::ansi), 90);
    EXPECT_EQ(record_angle_code(kTwoPi * 3 / 4, RecordFormat::ansi), 135);
    EXPECT_FLOAT_EQ(record_angle(45, RecordFormat::ansi), kTwoPi / 4);
}

TEST(RecordCodec, RecordsThatCannotBeWrittenAreRefusedBeforeAnyByte)
{
    MinutiaeRecord outside = testing::hand_made_record(RecordFormat::iso);
    outside.views[0].minutiae[1].x = 387.6f;  // rounds to column 388 of a 388-wide image
    MinutiaeRecord too_many = testing::hand_made_record(RecordFormat::ansi);
    too_many.views[0].minutiae.resize(256);
    MinutiaeRecord no_view = testing::hand_made_record(RecordFormat::iso);
    no_view.views.clear();
    MinutiaeRecord not_a_number = testing::hand_made_record(RecordFormat::iso);
    not_a_number.views[0].minutiae[0].direction = std::nanf("");
    // Each record must be flagged by minutiae_record_problem and must make the writer throw.
    for (const MinutiaeRecord& record : {outside, too_many, no_view, not_a_number}) {
        EXPECT_NE(minutiae_record_problem(record), "");
        EXPECT_THROW(encode_minutiae_record(record), std::invalid_argument);
    }
}

}  // namespace
}  // namespace ridgewise
