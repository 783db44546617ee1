// The elastic template's bytes: small, exact (IEEE binary32 as stored in
// memory), and checked field by field on the way in.
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "elastic/elastic_template.h"

namespace ridgewise {
namespace {

// Version 2 adds the ridge counts; a template without them is still written,
// and read, as version 1.
constexpr std::uint8_t kMagic[4] = {'R', 'W', 'E', '1'};
// Chosen by encoding whenever ridge counts are present; the decoder compares all four bytes to
// tell the versions apart.
constexpr std::uint8_t kMagicWithRidges[4] = {'R', 'W', 'E', '2'};
// A ridge count is its target minutia as a little-endian 16-bit value, then the count as one byte.
constexpr std::size_t kRidgeCountBytes = 3;
// Four magic bytes, then width − 1, height − 1 and the minutia count as 16-bit values.
constexpr std::size_t kHeaderBytes = 10;
// x, y and direction as 4-byte floats, then kind and quality as one byte each.
constexpr std::size_t kMinutiaBytes = 14;
constexpr float kFullTurn = static_cast<float>(2.0 * std::numbers::pi);

std::string minutia_problem(const ElasticMinutia& m, std::size_t i, int width, int height)
{
    // The name is built only for a fault: a million templates are checked at every gallery load.
    const auto name = [i] { return "minutia " + std::to_string(i); };
    // std::isfinite is needed because every comparison with NaN is false, so a NaN coordinate
    // would pass the range tests alone.
    if (!std::isfinite(m.x) || !std::isfinite(m.y) || m.x < 0 || m.y < 0 ||
        m.x >= static_cast<float>(width) || m.y >= static_cast<float>(height))
        return name() + " lies outside the " + std::to_string(width) + " x " + std::to_string(height) +
               " image";
    // The range is [0, kFullTurn): a direction of exactly 2π as a float is refused.
    if (!std::isfinite(m.direction) || m.direction < 0 || m.direction >= kFullTurn)
        return name() + " has a direction outside 0..2 pi";
    // Any value above bifurcation's is refused, such as a decoded byte that names no kind.
    if (static_cast<int>(m.kind) > static_cast<int>(MinutiaKind::bifurcation))
        return name() + " has kind " + std::to_string(static_cast<int>(m.kind));
    if (m.quality > 100) return name() + " has quality " + std::to_string(m.quality);
    return {};
}

std::string flow_problem(const ElasticTemplate& t)
{
    // A template without flow has both sizes 0 and no cells; anything else must match the image
    // exactly.
    if (t.flow_width == 0 && t.flow_height == 0 && t.flow.empty()) return {};
    // Cell counts round up: a width one pixel past a multiple of kFlowCell needs one more column.
    const int w = (t.width + kFlowCell - 1) / kFlowCell, h = (t.height + kFlowCell - 1) / kFlowCell;
    if (t.flow_width != w || t.flow_height != h)
        return "its flow map is " + std::to_string(t.flow_width) + " x " + std::to_string(t.flow_height) +
               " cells, not " + std::to_string(w) + " x " + std::to_string(h);
    if (t.flow.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return "its flow map holds " + std::to_string(t.flow.size()) + " cells, not " + std::to_string(w * h);
    for (std::size_t k = 0; k < t.flow.size(); ++k) {
        // Each cell holds 0..15 or kNoFlow.
        if (t.flow[k] > 15 && t.flow[k] != kNoFlow)
            return "flow cell " + std::to_string(k) + " holds " + std::to_string(t.flow[k]);
    }
    return {};
}

std::string ridge_count_problem(const ElasticTemplate& t)
{
    // No ridge counts is valid and is written as version 1. Otherwise every minutia has exactly
    // kRidgeCountLinks of them in one flat array, and each `to` must name a minutia of this
    // template.
    if (t.ridge_counts.empty()) return {};
    const std::size_t n = t.minutiae.size();
    if (t.ridge_counts.size() != n * kRidgeCountLinks)
        return "it holds " + std::to_string(t.ridge_counts.size()) + " ridge counts, not " +
               std::to_string(n * kRidgeCountLinks);
    for (std::size_t k = 0; k < t.ridge_counts.size(); ++k) {
        if (t.ridge_counts[k].to >= n)
            return "ridge count " + std::to_string(k) + " names minutia " +
                   std::to_string(t.ridge_counts[k].to) + " of " + std::to_string(n);
    }
    return {};
}

void put_u16(std::vector<std::uint8_t>& out, unsigned v)
{
    // Little-endian whatever the host: 0x1234 is written as 0x34, 0x12.
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put_f32(std::vector<std::uint8_t>& out, float f)
{
    // The float's bit pattern, low 16 bits first, so every value, −0 included, reads back bit for
    // bit.
    const auto v = std::bit_cast<std::uint32_t>(f);
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

unsigned get_u16(std::span<const std::uint8_t> in, std::size_t at)
{
    // No bounds check: the decoder checks the length before every read.
    return static_cast<unsigned>(in[at]) | static_cast<unsigned>(in[at + 1]) << 8;
}

float get_f32(std::span<const std::uint8_t> in, std::size_t at)
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(get_u16(in, at)) |
                                static_cast<std::uint32_t>(get_u16(in, at + 2)) << 16);
}

}  // namespace

std::string elastic_template_problem(const ElasticTemplate& t)
{
    // Checks run in this order, and the first problem found is returned; an empty string means
    // valid. put_u16 writes only the low 16 bits of width − 1, of height − 1 and of the count, so
    // these bounds are what the encoding relies on.
    if (t.width < 1 || t.width > kMaxElasticImageSide || t.height < 1 || t.height > kMaxElasticImageSide)
        return "image size " + std::to_string(t.width) + " x " + std::to_string(t.height) +
               " is outside 1..32768";
    if (t.minutiae.size() > static_cast<std::size_t>(kMaxElasticMinutiae))
        return "it holds " + std::to_string(t.minutiae.size()) + " minutiae, more than " +
               std::to_string(kMaxElasticMinutiae);
    for (std::size_t i = 0; i < t.minutiae.size(); ++i) {
        if (std::string problem = minutia_problem(t.minutiae[i], i, t.width, t.height); !problem.empty())
            return problem;
    }
    if (std::string problem = flow_problem(t); !problem.empty()) return problem;
    return ridge_count_problem(t);
}

std::vector<std::uint8_t> encode_elastic_template(const ElasticTemplate& t)
{
    // The same checks decoding applies at its end, raised as std::invalid_argument.
    if (std::string problem = elastic_template_problem(t); !problem.empty())
        throw std::invalid_argument("elastic template cannot be written: " + problem);
    const bool ridges = !t.ridge_counts.empty();
    std::vector<std::uint8_t> out(std::begin(ridges ? kMagicWithRidges : kMagic),
                                  std::end(ridges ? kMagicWithRidges : kMagic));
    // The reserve covers only the header and minutiae; the flow and ridge bytes may grow the
    // buffer again.
    out.reserve(kHeaderBytes + kMinutiaBytes * t.minutiae.size());
    put_u16(out, static_cast<unsigned>(t.width - 1));
    put_u16(out, static_cast<unsigned>(t.height - 1));
    put_u16(out, static_cast<unsigned>(t.minutiae.size()));
    for (const ElasticMinutia& m : t.minutiae) {
        put_f32(out, m.x);
        put_f32(out, m.y);
        put_f32(out, m.direction);
        out.push_back(static_cast<std::uint8_t>(m.kind));
        out.push_back(m.quality);
    }
    // Example: 2 minutiae and a 3 x 4 flow map without ridge counts give 10 + 2 · 14 + 4 + 12 = 54
    // bytes.
    put_u16(out, static_cast<unsigned>(t.flow_width));
    put_u16(out, static_cast<unsigned>(t.flow_height));
    out.insert(out.end(), t.flow.begin(), t.flow.end());
    for (const ElasticRidgeCount& r : t.ridge_counts) {
        put_u16(out, r.to);
        out.push_back(r.ridges);
    }
    return out;
}

std::string decode_elastic_template(std::span<const std::uint8_t> bytes, std::string_view source,
                                    ElasticTemplate& out)
{
    const auto refuse = [&](const std::string& reason) {
        return std::string(source) + " holds a damaged elastic template: " + reason + ".";
    };
    // Fewer than four bytes, or neither magic, is reported as not a template at all, unlike a
    // damaged one.
    if (bytes.size() < 4) return std::string(source) + " does not hold an elastic template.";
    const bool ridges = std::equal(std::begin(kMagicWithRidges), std::end(kMagicWithRidges), bytes.begin());
    if (!ridges && !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()))
        return std::string(source) + " does not hold an elastic template.";
    if (bytes.size() < kHeaderBytes)
        return refuse("it ends after " + std::to_string(bytes.size()) + " bytes, inside the header");
    ElasticTemplate t;
    // Stored minus one, so a stored 0 reads as 1 and the sides run 1..65536.
    t.width = static_cast<int>(get_u16(bytes, 4)) + 1;
    t.height = static_cast<int>(get_u16(bytes, 6)) + 1;
    const std::size_t count = get_u16(bytes, 8);
    // Capped before any size is derived from it, so the minutiae array this decode allocates stays
    // bounded.
    if (count > static_cast<std::size_t>(kMaxElasticMinutiae))
        return refuse("it claims " + std::to_string(count) + " minutiae, more than " +
                      std::to_string(kMaxElasticMinutiae));
    // The minutiae end and the flow sizes begin here: with count 2 that is byte 10 + 28 = 38.
    const std::size_t flow_at = kHeaderBytes + kMinutiaBytes * count;
    const auto short_of = [&](std::size_t expected) {
        return refuse("it ends after " + std::to_string(bytes.size()) + " of its " +
                      std::to_string(expected) + " bytes");
    };
    // The flow sizes can only be read once these four bytes are known to be present.
    if (bytes.size() < flow_at + 4) return short_of(flow_at + 4);
    t.flow_width = static_cast<int>(get_u16(bytes, flow_at));
    t.flow_height = static_cast<int>(get_u16(bytes, flow_at + 2));
    const std::size_t ridges_at =
        flow_at + 4 + static_cast<std::size_t>(t.flow_width) * static_cast<std::size_t>(t.flow_height);
    // The length must match exactly. Example: count 2, a 3 x 4 flow map and version 2 give 54 + 2
    // · kRidgeCountLinks · 3 bytes.
    const std::size_t expected = ridges_at + (ridges ? count * kRidgeCountLinks * kRidgeCountBytes : 0);
    if (bytes.size() < expected) return short_of(expected);
    if (bytes.size() > expected)
        return refuse(std::to_string(bytes.size() - expected) + " bytes follow its end");
    // Copied raw; cell values are checked by the full validation below.
    t.flow.assign(bytes.begin() + static_cast<std::ptrdiff_t>(flow_at + 4),
                  bytes.begin() + static_cast<std::ptrdiff_t>(ridges_at));
    if (ridges) {
        t.ridge_counts.resize(count * kRidgeCountLinks);
        for (std::size_t k = 0; k < t.ridge_counts.size(); ++k) {
            const std::size_t at = ridges_at + kRidgeCountBytes * k;
            t.ridge_counts[k] = {static_cast<std::uint16_t>(get_u16(bytes, at)), bytes[at + 2]};
        }
    }
    // The minutiae are read after all the length checks, so every get_f32 stays inside bytes.
    t.minutiae.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeaderBytes + kMinutiaBytes * i;
        ElasticMinutia& m = t.minutiae[i];
        m.x = get_f32(bytes, at);
        m.y = get_f32(bytes, at + 4);
        m.direction = get_f32(bytes, at + 8);
        // Any byte becomes a kind here; elastic_template_problem refuses those above bifurcation.
        m.kind = static_cast<MinutiaKind>(bytes[at + 12]);
        m.quality = bytes[at + 13];
    }
    // This catches what the length alone cannot: flow maps of the wrong cell counts, coordinates
    // outside the image, and ridge counts that name missing minutiae.
    if (std::string problem = elastic_template_problem(t); !problem.empty()) return refuse(problem);
    // out is written only on success; on a refusal it keeps what it held.
    out = std::move(t);
    return {};
}

}  // namespace ridgewise
