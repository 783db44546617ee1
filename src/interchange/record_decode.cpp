/*
 * Reads finger minutiae records in either format. decode_record checks the magic, the version and
 * the stated length against the bytes, then reads the header fields. It then passes one shared
 * Cursor to read_view for each finger view, which reads the view's minutiae and calls
 * read_extended for the areas after them. Each step returns an empty string or a reason; the first
 * reason stops reading, and decode_record wraps it in a sentence naming the source. The record is
 * built in a local and moved into `out` only after every byte is accounted for, so a refused
 * record leaves `out` as it was.
 */
#include <algorithm>

#include "interchange/record_checks.h"
#include "interchange/record_codec.h"
#include "interchange/record_layout.h"

namespace ridgewise {
namespace {

namespace layout = record_layout;
using Bytes = std::span<const std::uint8_t>;

// Big-endian reads; every caller checks has() first.
class Cursor {
  public:
    // Starts at `at`; decode_record starts it past the 8 bytes of magic and version.
    explicit Cursor(Bytes bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {}
    bool has(std::size_t count) const { return bytes_.size() - at_ >= count; }
    std::size_t at() const { return at_; }
    int u8() { return bytes_[at_++]; }
    int u16()
    {
        // The first byte is read in its own statement so that the high byte is surely read before
        // the low one; e.g. bytes 0x01 0x2C give 300.
        const int high = u8();
        return high << 8 | u8();
    }
    std::uint32_t u32()
    {
        const auto high = static_cast<std::uint32_t>(u16());
        return high << 16 | static_cast<std::uint32_t>(u16());
    }
    // Copies `count` bytes and moves past them; read_extended calls it only after has() covered
    // the whole extended block.
    std::vector<std::uint8_t> take(std::size_t count)
    {
        const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(at_);
        at_ += count;
        return {first, first + static_cast<std::ptrdiff_t>(count)};
    }

  private:
    Bytes bytes_;
    std::size_t at_;
};

// Type code 3, which the two bits allow but which matches no constant here, becomes `other` too.
MinutiaKind kind_of(int type)
{
    if (type == layout::kTypeEnding) return MinutiaKind::ending;
    if (type == layout::kTypeBifurcation) return MinutiaKind::bifurcation;
    return MinutiaKind::other;
}

std::string past_end(std::size_t view_index)
{
    return "finger view " + std::to_string(view_index) + " runs past the end of the record";
}

std::string read_extended(Cursor& in, std::size_t view_index, FingerView& view)
{
    // The block opens with a 2-byte length of all its areas, not counting itself. The whole block
    // must fit in what is left before any area is read, so the area reads below need no checks of
    // their own.
    if (!in.has(layout::kExtendedLengthBytes)) return past_end(view_index);
    std::size_t remaining = static_cast<std::size_t>(in.u16());
    const std::string name = "the extended data of finger view " + std::to_string(view_index);
    if (!in.has(remaining)) {
        return name + " (" + std::to_string(remaining) + " bytes) runs past the end of the record";
    }
    // Each area has a 2-byte type and a 2-byte length that counts its own 4-byte header; e.g. with
    // 10 bytes remaining, an area of length 6 carries 2 data bytes and leaves 4 for the next area.
    while (remaining > 0) {
        if (remaining < layout::kAreaHeaderBytes)
            return name + " ends inside an area header, " + std::to_string(remaining) +
                   " bytes before its end";
        ExtendedDataArea area;
        area.type = in.u16();
        const std::size_t length = static_cast<std::size_t>(in.u16());
        // A length below the header size is refused too: it cannot hold its own header, and a
        // length of 0 would never shrink `remaining`.
        if (length < layout::kAreaHeaderBytes || length > remaining) {
            return name + " has an area of " + std::to_string(length) + " bytes where " +
                   std::to_string(remaining) + " remain";
        }
        area.data = in.take(length - layout::kAreaHeaderBytes);
        remaining -= length;
        // The view's minutiae are already read, so the area check can compare what an area names
        // with their count.
        if (std::string problem = area_problem(area, view_index, view.minutiae.size()); !problem.empty())
            return problem;
        view.extended.push_back(std::move(area));
    }
    return {};
}

std::string read_view(Cursor& in, std::size_t view_index, const MinutiaeRecord& record, FingerView& view)
{
    if (!in.has(layout::kViewHeaderBytes)) return past_end(view_index);
    // The 4-byte view header holds the finger position, the view number in the high nibble with
    // the impression type in the low one, the quality and the minutia count.
    view.finger_position = in.u8();
    const int number_and_impression = in.u8();
    view.view_number = number_and_impression >> 4;
    view.impression_type = number_and_impression & 0x0F;
    view.quality = in.u8();
    const auto count = static_cast<std::size_t>(in.u8());
    if (std::string problem = view_header_problem(view, view_index); !problem.empty()) return problem;
    // At most 255 minutiae of 6 bytes each; checking them all at once lets the loop read without a
    // check per minutia.
    if (!in.has(count * layout::kMinutiaBytes)) return past_end(view_index);
    view.minutiae.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each minutia holds 2 type bits over a 14-bit x, a y, an angle code and a quality; e.g.
        // 0x40C8 is type 1 (ending) at x 200.
        const int type_and_x = in.u16();
        const int y = in.u16() & kMaxRecordCoordinate;  // the two bits above y are reserved
        const int angle = in.u8();
        const int quality = in.u8();
        const int type = type_and_x >> 14;
        const int x = type_and_x & kMaxRecordCoordinate;
        // Checked on the integers as stored, before they become floats and the angle code becomes
        // radians.
        if (std::string problem = minutia_problem(view_index, i + 1, x, y, type, angle, quality, record);
            !problem.empty())
            return problem;
        view.minutiae.push_back({static_cast<float>(x), static_cast<float>(y),
                                 record_angle(angle, record.format), kind_of(type),
                                 static_cast<std::uint8_t>(quality)});
    }
    return read_extended(in, view_index, view);
}

std::string decode_record(Bytes bytes, std::string_view source, RecordFormat format, MinutiaeRecord& out)
{
    const std::string intro = std::string(source) + " is a damaged " +
                              std::string(record_format_name(format)) + " finger minutiae record: ";
    // Every damage reason gets the same opening and a closing full stop. A wrong magic or version
    // gets a sentence of its own instead.
    const auto damaged = [&intro](const std::string& reason) { return intro + reason + "."; };
    if (!has_minutiae_record_magic(bytes))
        return std::string(source) + " is not a finger minutiae record: it does not begin with \"FMR\".";
    // The magic proves only 4 bytes; the version needs 8.
    if (bytes.size() < layout::kMagicAndVersion.size())
        return damaged("it ends after " + std::to_string(bytes.size()) + " bytes, inside the header");
    // Compares bytes 4 to 7 with the version bytes.
    if (!std::equal(layout::kMagicAndVersion.begin() + 4, layout::kMagicAndVersion.end(),
                    bytes.begin() + 4)) {
        return std::string(source) +
               " is a finger minutiae record of another version; this program reads version \" 20\" "
               "(ISO/IEC 19794-2:2005 and ANSI INCITS 378-2004).";
    }
    const bool ansi = format == RecordFormat::ansi;
    Cursor in(bytes, layout::kMagicAndVersion.size());
    // ISO's header is 24 bytes with a 4-byte length; ANSI's is 26 with a 2-byte length. A 2-byte
    // length of 0 announces a 4-byte length after it, which makes the header 30.
    std::size_t header = ansi ? layout::kAnsiHeaderBytes : layout::kIsoHeaderBytes;
    if (!in.has(ansi ? 2 : 4))
        return damaged("it ends after " + std::to_string(bytes.size()) + " bytes, inside the header");
    std::uint32_t stated = ansi ? static_cast<std::uint32_t>(in.u16()) : in.u32();
    if (ansi && stated == 0) {
        header += layout::kAnsiLongLengthExtra;
        if (!in.has(4))
            return damaged("it ends after " + std::to_string(bytes.size()) + " bytes, inside the header");
        stated = in.u32();
        // The 2-byte form holds every length up to 65535: a reader that tells
        // the formats apart by the length fields depends on it.
        if (stated <= layout::kMaxShortAnsiLength) {
            return damaged("its 6-byte record length states " + std::to_string(stated) +
                           " bytes, a length for the 2-byte form");
        }
    }
    // Once the stated length is at least the header size and equals the byte count, the header
    // fields below can be read without has() checks.
    if (stated < header) {
        return damaged("its header states a length of " + std::to_string(stated) + " bytes, less than the " +
                       std::to_string(header) + " of the header itself");
    }
    if (bytes.size() < stated)
        return damaged("it ends after " + std::to_string(bytes.size()) + " of its " + std::to_string(stated) +
                       " bytes");
    // Trailing bytes are refused rather than ignored, so the input holds exactly one record.
    if (bytes.size() > stated) {
        return damaged(std::to_string(bytes.size() - stated) + " bytes follow the " + std::to_string(stated) +
                       " its header states");
    }
    MinutiaeRecord record;
    record.format = format;
    // Only ANSI has this 4-byte field, which with its 2-byte length makes its header 2 bytes
    // longer than ISO's.
    if (ansi) record.product_id = in.u32();
    record.capture_equipment = in.u16();
    record.width = in.u16();
    record.height = in.u16();
    record.x_resolution = in.u16();
    record.y_resolution = in.u16();
    // One byte, so 0 to 255 views; 0 is refused below.
    const int views = in.u8();
    in.u8();  // reserved
    if (std::string problem =
            image_problem(record.width, record.height, record.x_resolution, record.y_resolution);
        !problem.empty())
        return damaged(problem);
    if (views == 0) return damaged("it holds no finger view");
    record.views.resize(static_cast<std::size_t>(views));
    for (std::size_t v = 0; v < record.views.size(); ++v) {
        if (std::string problem = read_view(in, v + 1, record, record.views[v]); !problem.empty())
            return damaged(problem);
    }
    // The views must end exactly at the stated length; otherwise bytes left over inside it would
    // pass unnoticed.
    if (in.at() != stated) {
        return damaged("its finger views end after " + std::to_string(in.at()) + " of its " +
                       std::to_string(stated) + " bytes");
    }
    out = std::move(record);
    return {};
}

}  // namespace

std::string_view record_format_name(RecordFormat format)
{
    return format == RecordFormat::ansi ? "ANSI INCITS 378" : "ISO/IEC 19794-2";
}

bool has_minutiae_record_magic(Bytes bytes)
{
    return bytes.size() >= 4 &&
           std::equal(layout::kMagicAndVersion.begin(), layout::kMagicAndVersion.begin() + 4, bytes.begin());
}

std::string decode_iso_record(Bytes bytes, std::string_view source, MinutiaeRecord& out)
{
    return decode_record(bytes, source, RecordFormat::iso, out);
}

std::string decode_ansi_record(Bytes bytes, std::string_view source, MinutiaeRecord& out)
{
    return decode_record(bytes, source, RecordFormat::ansi, out);
}

std::string decode_minutiae_record(Bytes bytes, std::string_view source, MinutiaeRecord& out)
{
    RecordFormat format = RecordFormat::iso;
    // Bytes 8 and 9 are ANSI's 2-byte length or the upper half of ISO's 4-byte one. E.g. a
    // 300-byte ISO record has 00 00 there and stays ISO, while a 70000-byte record with 00 00
    // there can only be ANSI's long form, since ISO would show 00 01. Inputs under 10 bytes stay
    // ISO, and the reader refuses them with its own reason.
    if (bytes.size() >= 10) {
        const int short_length = bytes[8] << 8 | bytes[9];
        if (short_length >= static_cast<int>(layout::kAnsiHeaderBytes) ||
            (short_length == 0 && bytes.size() > layout::kMaxShortAnsiLength))
            format = RecordFormat::ansi;
    }
    return decode_record(bytes, source, format, out);
}

}  // namespace ridgewise
