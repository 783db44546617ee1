/*
 * Spoils the hand-made records one field at a time. The reader must refuse each with a message
 * that starts with the given name, contains the expected reason and ends with a full stop, and
 * must leave the output record untouched. Edits use ISO offsets plus a shift of 2 for ANSI, whose
 * header is 26 bytes against ISO's 24. A second test checks that each reader names its format and
 * refuses the other format's bytes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "interchange/record_codec.h"
#include "interchange/record_fixtures.h"

namespace ridgewise {
namespace {

using testing::RecordBytes;

// Offsets in the hand-made ISO record; the ANSI one has 2 more header bytes.
constexpr std::size_t kView = 24;
// The view header holds position, view/impression, quality and count, so minutia 1 starts 4 bytes
// in. After two 6-byte minutiae, at ISO offset 40, comes the 2-byte extended-data length.
constexpr std::size_t kFirstMinutia = kView + 4;
constexpr std::size_t kExtended = kFirstMinutia + 12;

// Writes v as two big-endian bytes, matching the fixtures' multi-byte fields.
void set_u16(RecordBytes& bytes, std::size_t at, int v)
{
    bytes[at] = static_cast<std::uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// Keeps the stated record length true after bytes were added or removed.
void restate_length(RecordBytes& bytes, bool ansi)
{
    // ANSI keeps a 2-byte length at offset 8. ISO keeps a 4-byte length at offsets 8 to 11,
    // written here as its high and low halves.
    if (ansi) {
        set_u16(bytes, 8, static_cast<int>(bytes.size()));
    } else {
        set_u16(bytes, 8, static_cast<int>(bytes.size() >> 16));
        set_u16(bytes, 10, static_cast<int>(bytes.size() & 0xFFFF));
    }
}

// Replaces the empty extended data with `block` (its length field included).
void set_extended(RecordBytes& bytes, std::size_t at, const RecordBytes& block, bool ansi)
{
    // Drops the fixture's 2-byte zero length, so that the block's own length field takes its
    // place.
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at) + 2);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    restate_length(bytes, ansi);
}

struct Malformed {
    const char* name;
    bool ansi;                                                   // which hand-made record is spoiled
    std::function<void(RecordBytes&, std::size_t shift)> spoil;  // shift: header bytes past ISO's
    const char* reason;                                          // part of the refusal
};

// Within a minutia, byte 0 holds the type in its top two bits with x in the low 14 bits, byte 2
// holds y, byte 4 the angle and byte 5 the quality. So 0x4184 is an ending at x 388, and
// kFirstMinutia + 8 and + 11 are the second minutia's y and quality. Entries without a shift write
// the view count at 22 (ISO) or 24 (ANSI).
const Malformed kMalformed[] = {
    {"not a record", false, [](RecordBytes& b, std::size_t) { b[0] = 'B'; },
     "is not a finger minutiae record"},
    {"three bytes", false, [](RecordBytes& b, std::size_t) { b.resize(3); },
     "is not a finger minutiae record"},
    {"other version", false, [](RecordBytes& b, std::size_t) { b[5] = '3'; }, "of another version"},
    {"cut in the header", false, [](RecordBytes& b, std::size_t) { b.resize(10); }, "inside the header"},
    {"cut in a minutia", false, [](RecordBytes& b, std::size_t) { b.resize(33); },
     "ends after 33 of its 42 bytes"},
    {"cut in an ANSI minutia", true, [](RecordBytes& b, std::size_t) { b.resize(35); },
     "ends after 35 of its 44"},
    {"length states more", false, [](RecordBytes& b, std::size_t) { b[11] = 50; }, "ends after 42 of its 50"},
    {"length states less", false, [](RecordBytes& b, std::size_t) { b[11] = 40; }, "2 bytes follow the 40"},
    {"length below the header", false, [](RecordBytes& b, std::size_t) { b[11] = 20; }, "less than the 24"},
    {"bytes after the views", false,
     [](RecordBytes& b, std::size_t) {
         // The restated length counts this extra byte, so the views end before the record does.
         b.push_back(0);
         restate_length(b, false);
     },
     "finger views end after 42 of its 43 bytes"},
    {"count beyond the bytes", false, [](RecordBytes& b, std::size_t s) { b[kView + s + 3] = 3; },
     "finger view 1 runs past the end"},
    {"a second view missing", true, [](RecordBytes& b, std::size_t) { b[24] = 2; },
     "finger view 2 runs past the end"},
    {"no view", false, [](RecordBytes& b, std::size_t) { b[22] = 0; }, "holds no finger view"},
    {"zero width", true, [](RecordBytes& b, std::size_t s) { set_u16(b, 14 + s, 0); }, "image size 0 x 374"},
    {"zero resolution", false, [](RecordBytes& b, std::size_t s) { set_u16(b, 20 + s, 0); },
     "resolution 197 x 0"},
    {"finger position", false, [](RecordBytes& b, std::size_t s) { b[kView + s] = 11; },
     "finger position 11"},
    {"impression type", true, [](RecordBytes& b, std::size_t s) { b[kView + s + 1] = 0x35; },
     "impression type 5"},
    {"view quality", false, [](RecordBytes& b, std::size_t s) { b[kView + s + 2] = 101; }, "has quality 101"},
    {"x past the image", false, [](RecordBytes& b, std::size_t s) { set_u16(b, kFirstMinutia + s, 0x4184); },
     "minutia 1 of finger view 1 lies at (388, 200), outside the 388 x 374 image"},
    {"y past the image", true, [](RecordBytes& b, std::size_t s) { set_u16(b, kFirstMinutia + s + 8, 374); },
     "minutia 2 of finger view 1 lies at (387, 374)"},
    {"type 3", false, [](RecordBytes& b, std::size_t s) { b[kFirstMinutia + s] |= 0xC0; }, "has type 3"},
    {"ANSI angle 180", true, [](RecordBytes& b, std::size_t s) { b[kFirstMinutia + s + 4] = 180; },
     "has angle 180 (0..179"},
    {"minutia quality", true, [](RecordBytes& b, std::size_t s) { b[kFirstMinutia + s + 11] = 200; },
     "minutia 2 of finger view 1 has quality 200"},
    {"extended data past the end", false,
     [](RecordBytes& b, std::size_t s) { set_u16(b, kExtended + s, 10); },
     "extended data of finger view 1 (10 bytes) runs past"},
    {"area header cut", false,
     [](RecordBytes& b, std::size_t s) {
         // A 3-byte block holds only 3 of the 4 bytes of an area header (2-byte type, 2-byte
         // length).
         set_extended(b, kExtended + s, {0, 3, 0, 1, 0}, false);
     },
     "ends inside an area header"},
    {"area shorter than its header", true,
     [](RecordBytes& b, std::size_t s) {
         // The area's stated length, 3, is smaller than its own 4-byte header.
         set_extended(b, kExtended + s, {0, 4, 0, 2, 0, 3}, true);
     },
     "has an area of 3 bytes where 4 remain"},
    {"area longer than the block", false,
     [](RecordBytes& b, std::size_t s) {
         // An area length counts its header: 9 is stated, but the block has only 6 bytes.
         set_extended(b, kExtended + s, {0, 6, 0, 2, 0, 9, 1, 2}, false);
     },
     "has an area of 9 bytes where 6 remain"},
    {"ridge counts without a method", false,
     [](RecordBytes& b, std::size_t s) {
         // Type 1 is read as ridge-count data, and a length of 4 covers only the header, leaving
         // no method byte.
         set_extended(b, kExtended + s, {0, 4, 0, 1, 0, 4}, false);
     },
     "ridge-count data of finger view 1 has no extraction method"},
    {"ridge count method", true,
     [](RecordBytes& b, std::size_t s) {
         set_extended(b, kExtended + s, {0, 5, 0, 1, 0, 5, 3}, true);
     },
     "extraction method 3"},
    {"ridge counts cut", false,
     [](RecordBytes& b, std::size_t s) {
         // Method 1 is followed by 2 bytes, which is short of one 3-byte entry.
         set_extended(b, kExtended + s, {0, 7, 0, 1, 0, 7, 1, 1, 2}, false);
     },
     "not a whole number of 3-byte entries"},
    {"ridge count of a missing minutia", true,
     [](RecordBytes& b, std::size_t s) {
         // Method 1 and one entry 1, 3, 4, which names minutia 3 in a view of 2.
         set_extended(b, kExtended + s, {0, 8, 0, 1, 0, 8, 1, 1, 3, 4}, true);
     },
     "names minutia 3 of 2"},
};

TEST(RecordRefusal, EveryMalformedRecordIsRefusedWithItsReasonAndNothingWritten)
{
    for (const Malformed& m : kMalformed) {
        SCOPED_TRACE(m.name);
        RecordBytes bytes = m.ansi ? testing::hand_made_ansi() : testing::hand_made_iso();
        m.spoil(bytes, m.ansi ? 2 : 0);
        MinutiaeRecord out;
        // A sentinel width: a refused record must leave the output as it was, not half-filled.
        out.width = -7;
        const std::string problem = decode_minutiae_record(bytes, "prints/101_1.iso", out);
        // rfind at position 0 checks that the message begins with the name followed by a space.
        EXPECT_EQ(problem.rfind("prints/101_1.iso ", 0), 0u) << problem;
        EXPECT_NE(problem.find(m.reason), std::string::npos) << problem;
        EXPECT_EQ(problem.back(), '.') << problem;
        EXPECT_EQ(out.width, -7);
        EXPECT_TRUE(out.views.empty());
    }
}

TEST(RecordRefusal, EachReaderNamesItsFormat)
{
    MinutiaeRecord out;
    RecordBytes iso = testing::hand_made_iso();
    iso[11] = 50;
    EXPECT_NE(decode_iso_record(iso, "a", out).find("damaged ISO/IEC 19794-2 finger minutiae record"),
              std::string::npos);
    RecordBytes ansi = testing::hand_made_ansi();
    ansi[9] = 50;
    EXPECT_NE(decode_ansi_record(ansi, "a", out).find("damaged ANSI INCITS 378 finger minutiae record"),
              std::string::npos);
    // The 6-byte length is for records past 65535 bytes only, as the reader that tells the formats apart
    // assumes.
    RecordBytes long_length = testing::hand_made_ansi();
    // Switches to the 6-byte length form: a zero 2-byte length, then 48, which is the 44 bytes
    // plus the 4 inserted. The reader must refuse it because the record is below 65536 bytes.
    long_length.insert(long_length.begin() + 10, {0, 0, 0, 48});
    long_length[8] = long_length[9] = 0;
    EXPECT_NE(decode_ansi_record(long_length, "a", out).find("a length for the 2-byte form"),
              std::string::npos);
    // A record read as the other format does not add up.
    EXPECT_NE(decode_ansi_record(testing::hand_made_iso(), "a", out), "");
    EXPECT_NE(decode_iso_record(testing::hand_made_ansi(), "a", out), "");
}

}  // namespace
}  // namespace ridgewise
