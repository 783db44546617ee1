/*
 * Writes finger minutiae records and holds the angle conversions and the record check that the
 * reader also uses. encode_minutiae_record first runs minutiae_record_problem, which tests each
 * value in the form it will be written (rounded pixels, angle codes, 16-bit fields), and throws on
 * any problem. Only then does it size the record with record_bytes, pick the length form and write
 * through Writer, one write_view per finger view. Sizes come from the same layout constants the
 * reader uses, so the stated length matches the bytes written.
 */
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "interchange/record_checks.h"
#include "interchange/record_codec.h"
#include "interchange/record_layout.h"

namespace ridgewise {
namespace {

namespace layout = record_layout;

int angle_codes(RecordFormat format)
{
    // ANSI stores directions in 180 steps to the turn, ISO in 256.
    return format == RecordFormat::ansi ? 180 : 256;
}

int whole_pixel(float coordinate)
{
    // Rounds halves away from zero, so 10.5 becomes 11 and -0.5 becomes -1.
    return static_cast<int>(std::lround(coordinate));
}

int type_code(MinutiaKind kind)
{
    switch (kind) {
        case MinutiaKind::ending:
            return layout::kTypeEnding;
        case MinutiaKind::bifurcation:
            return layout::kTypeBifurcation;
        case MinutiaKind::other:
            break;
    }
    // `other`, and any value outside the switch, ends up here.
    return layout::kTypeOther;
}

std::size_t extended_bytes(const FingerView& view)
{
    std::size_t bytes = 0;
    // Area headers plus their data, without the 2-byte length field that precedes them.
    for (const ExtendedDataArea& area : view.extended) bytes += layout::kAreaHeaderBytes + area.data.size();
    return bytes;
}

std::size_t record_bytes(const MinutiaeRecord& record, std::size_t header)
{
    // Each view adds 4 header bytes, 6 per minutia, 2 for the extended length and its areas; e.g.
    // one ISO view of 30 minutiae and no areas gives 24 + 4 + 180 + 2 = 210.
    std::size_t bytes = header;
    for (const FingerView& view : record.views) {
        bytes += layout::kViewHeaderBytes + layout::kMinutiaBytes * view.minutiae.size() +
                 layout::kExtendedLengthBytes + extended_bytes(view);
    }
    return bytes;
}

class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    // Keeps only the low 8 bits; u16 and u32 build big-endian values from it, high byte first.
    void u8(int v) { out_.push_back(static_cast<std::uint8_t>(v)); }
    void u16(int v)
    {
        u8((v >> 8) & 0xFF);
        u8(v & 0xFF);
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<int>(v >> 16));
        u16(static_cast<int>(v & 0xFFFFu));
    }

  private:
    std::vector<std::uint8_t>& out_;
};

void write_view(Writer& out, const FingerView& view, RecordFormat format)
{
    out.u8(view.finger_position);
    // View number in the high nibble and impression type in the low one, as the reader splits
    // them.
    out.u8(view.view_number << 4 | view.impression_type);
    out.u8(view.quality);
    out.u8(static_cast<int>(view.minutiae.size()));
    for (const ElasticMinutia& m : view.minutiae) {
        // Type in the top two bits over the 14-bit x.
        out.u16(type_code(m.kind) << 14 | whole_pixel(m.x));
        out.u16(whole_pixel(m.y));
        out.u8(record_angle_code(m.direction, format));
        out.u8(m.quality);
    }
    out.u16(static_cast<int>(extended_bytes(view)));
    for (const ExtendedDataArea& area : view.extended) {
        out.u16(area.type);
        out.u16(static_cast<int>(layout::kAreaHeaderBytes + area.data.size()));
        for (const std::uint8_t byte : area.data) out.u8(byte);
    }
}

}  // namespace

int record_angle_code(float direction, RecordFormat format)
{
    const int codes = angle_codes(format);
    // The fraction of a turn is wrapped into [0, 1) by subtracting its floor, so negative and
    // multi-turn directions land on the same code; e.g. -pi/2 gives 0.75, which is code 192 in
    // ISO.
    const double turns = static_cast<double>(direction) / (2.0 * std::numbers::pi);
    const long code = std::lround((turns - std::floor(turns)) * codes);
    // Rounding gives `codes` itself for a direction just short of a full turn; the modulo turns it
    // into 0.
    return static_cast<int>(code % codes);
}

float record_angle(int code, RecordFormat format)
{
    // Codes 0 to codes-1 map into [0, 2pi); e.g. ANSI code 45 gives pi/2.
    return static_cast<float>(2.0 * std::numbers::pi * code / angle_codes(format));
}

std::string minutiae_record_problem(const MinutiaeRecord& record)
{
    if (std::string problem =
            image_problem(record.width, record.height, record.x_resolution, record.y_resolution);
        !problem.empty())
        return problem;
    if (record.views.empty() || record.views.size() > 255)
        return "it holds " + std::to_string(record.views.size()) + " finger views (1..255)";
    if (record.capture_equipment < 0 || record.capture_equipment > 0xFFFF)
        return "its capture equipment " + std::to_string(record.capture_equipment) + " does not fit 16 bits";
    for (std::size_t v = 0; v < record.views.size(); ++v) {
        const FingerView& view = record.views[v];
        if (std::string problem = view_header_problem(view, v + 1); !problem.empty()) return problem;
        for (std::size_t i = 0; i < view.minutiae.size(); ++i) {
            const ElasticMinutia& m = view.minutiae[i];
            // Tested first because the later checks round these values, and lround of a NaN or an
            // infinity has no usable result.
            if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.direction))
                return "minutia " + std::to_string(i + 1) + " of finger view " + std::to_string(v + 1) +
                       " has a position or direction that is not a number";
            // Checks the rounded and coded values, the same ones write_view puts into the bytes.
            if (std::string problem =
                    minutia_problem(v + 1, i + 1, whole_pixel(m.x), whole_pixel(m.y), type_code(m.kind),
                                    record_angle_code(m.direction, record.format), m.quality, record);
                !problem.empty())
                return problem;
        }
        // The extended block's length field has 2 bytes.
        if (extended_bytes(view) > 0xFFFF)
            return "the extended data of finger view " + std::to_string(v + 1) + " passes 65535 bytes";
        for (const ExtendedDataArea& area : view.extended) {
            if (area.type < 0 || area.type > 0xFFFF)
                return "an extended data area of finger view " + std::to_string(v + 1) + " has type " +
                       std::to_string(area.type);
            if (std::string problem = area_problem(area, v + 1, view.minutiae.size()); !problem.empty())
                return problem;
        }
    }
    return {};
}

std::vector<std::uint8_t> encode_minutiae_record(const MinutiaeRecord& record)
{
    if (std::string problem = minutiae_record_problem(record); !problem.empty())
        throw std::invalid_argument("the minutiae record cannot be written: " + problem);
    const bool ansi = record.format == RecordFormat::ansi;
    std::size_t total = record_bytes(record, ansi ? layout::kAnsiHeaderBytes : layout::kIsoHeaderBytes);
    // The 2-byte length holds up to 65535; beyond that the long form's 4 extra bytes count as
    // well, e.g. 65540 bytes of content make a total of 65544.
    const bool long_ansi = ansi && total > layout::kMaxShortAnsiLength;
    if (long_ansi) total += layout::kAnsiLongLengthExtra;

    std::vector<std::uint8_t> bytes(layout::kMagicAndVersion.begin(), layout::kMagicAndVersion.end());
    bytes.reserve(total);
    Writer out(bytes);
    // ISO always writes 4 length bytes. ANSI's long form writes a 2-byte length of 0, which the
    // reader takes as the sign of the 4-byte length that follows.
    if (!ansi || long_ansi) {
        if (long_ansi) out.u16(0);
        out.u32(static_cast<std::uint32_t>(total));
    } else {
        out.u16(static_cast<int>(total));
    }
    if (ansi) out.u32(record.product_id);
    out.u16(record.capture_equipment);
    out.u16(record.width);
    out.u16(record.height);
    out.u16(record.x_resolution);
    out.u16(record.y_resolution);
    out.u8(static_cast<int>(record.views.size()));
    out.u8(0);
    for (const FingerView& view : record.views) write_view(out, view, record.format);
    return bytes;
}

}  // namespace ridgewise
