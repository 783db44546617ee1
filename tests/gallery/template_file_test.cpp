/*
 * Tests the CRC-32 that seals template files, and the encoding of a StoredTemplate to bytes and
 * back. The checksum tests pin the well-known check value and compare against a bitwise reference
 * at every length and split point. The template tests round-trip version 1 and version 2 bytes.
 * They also damage good bytes one way at a time, resealing with reseal where the checksum must
 * still hold. decode_template must then name the source, say what is wrong and leave its output
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gallery/crc32.h"
#include "gallery/gallery_test_support.h"
#include "gallery/synthetic_templates.h"
#include "gallery/template_file.h"

namespace ridgewise {
namespace {

using Bytes = std::vector<std::uint8_t>;

void expect_same(const StoredTemplate& a, const StoredTemplate& b)
{
    testing::expect_same_template(a, b);
}

// Writes the low 16 bits of v little-endian at offset at, the order in which the decoder reads the
// fields these tests overwrite.
void put_u16(Bytes& bytes, std::size_t at, int v)
{
    bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    put_u16(bytes, at, static_cast<int>(v & 0xFFFF));
    put_u16(bytes, at + 2, static_cast<int>(v >> 16));
}

// Gives the bytes a correct checksum again, so that only the content is wrong.
void reseal(Bytes& bytes)
{
    // The last four bytes hold the CRC of everything before them.
    const std::size_t body = bytes.size() - 4;
    put_u32(bytes, body, crc32(std::span(bytes).first(body)));
}

std::size_t entry_at(int i, std::size_t field = 0)
{
    // Gives the offset of a field inside entry i. entry_at(3, 7) is 121, the length that the
    // "inside an entry" case expects in its message.
    return kTemplateHeaderBytes + kTemplateEntryBytes * static_cast<std::size_t>(i) + field;
}

TEST(Crc32, MatchesTheStandardCheckValue)
{
    const std::string text = "123456789";
    const Bytes bytes(text.begin(), text.end());
    // 0xCBF43926 is the well-known CRC-32 check value for these nine digits. The second argument
    // continues a running CRC, so checking the last five bytes after the first four gives the same
    // result.
    EXPECT_EQ(crc32(bytes), 0xCBF43926u);
    EXPECT_EQ(crc32(std::span(bytes).subspan(4), crc32(std::span(bytes).first(4))), 0xCBF43926u);
}

TEST(Crc32, AgreesWithTheBitwiseDefinitionAtEveryLengthAndSplit)
{
    Bytes bytes;
    for (int i = 0; i < 70; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    // The reference CRC-32 starts at all ones, shifts out each bit with the reflected polynomial
    // 0xEDB88320 and inverts at the end.
    const auto bitwise = [](std::span<const std::uint8_t> data) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const std::uint8_t b : data) {
            crc ^= b;
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return ~crc;
    };
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const std::span<const std::uint8_t> data = std::span(bytes).first(length);
        EXPECT_EQ(crc32(data), bitwise(data)) << length;
        // Splitting at a third of the length also tries an empty first part for lengths below 3.
        const std::size_t split = length / 3;
        EXPECT_EQ(crc32(data.subspan(split), crc32(data.first(split))), bitwise(data)) << length;
    }
}

TEST(TemplateFile, RoundTripsEveryEntryAndTheImageSize)
{
    // A template with a default store and a 1 x 32768 image tests the extremes of the image size.
    StoredTemplate small;
    small.width = 1;
    small.height = 32768;
    for (const StoredTemplate& original :
         {make_synthetic_template(3), make_synthetic_template(8, 2), small}) {
        const Bytes bytes = encode_template(original);
        // Version 1 is 28 fixed bytes, header plus checksum, and 30 bytes per entry.
        EXPECT_EQ(bytes.size(), 28 + 30 * static_cast<std::size_t>(original.store.count));
        StoredTemplate decoded;
        ASSERT_EQ(decode_template(bytes, "t", decoded), "");
        expect_same(decoded, original);
    }
}

TEST(TemplateFile, WritesAndReadsAFile)
{
    const auto path = testing::scratch_path("round.rwt");
    const StoredTemplate original = make_synthetic_template(11);
    ASSERT_EQ(write_template_file(path, original), "");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    EXPECT_TRUE(is_template_file(path));
    StoredTemplate read;
    ASSERT_EQ(read_template_file(path, read), "");
    expect_same(read, original);

    const std::string missing = path + ".missing";
    // Reading a missing file fails with a message naming its path.
    EXPECT_NE(read_template_file(missing, read).find(missing), std::string::npos);
    EXPECT_FALSE(is_template_file(missing));
}

TEST(TemplateFile, RefusesAnInvalidTemplateInsteadOfWritingIt)
{
    StoredTemplate bad = make_synthetic_template(4);
    // A neighbour index equal to count points one past the last entry, so encode throws and no
    // file appears.
    bad.store.entries[2].neighbours[5] = bad.store.count;
    EXPECT_THROW(encode_template(bad), std::invalid_argument);
    const auto path = testing::scratch_path("bad.rwt");
    EXPECT_NE(write_template_file(path, bad), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TemplateFile, RefusesDamagedTruncatedAndForeignBytesNamingTheSource)
{
    const StoredTemplate original = make_synthetic_template(5);
    const Bytes good = encode_template(original);
    const int count = original.store.count;
    ASSERT_GT(count, 10);
    struct Case {
        std::string name;
        std::function<void(Bytes&)> damage;
        std::string said;
    };
    const auto truncate_to = [](std::size_t n) { return [n](Bytes& b) { b.resize(n); }; };
    // The header fields sit at byte 8 (16-bit version), 10 (flags), 12 (width), 16 (height) and 20
    // (count). Inside an entry, x is at 0, direction at 4, type at 5, neighbours from 6 and 16-bit
    // ridge counts from 14. Version 2 expects an elastic length after the entries, so the same
    // bytes then fall short. "count one too few" leaves one entry's 30 bytes trailing.
    const std::vector<Case> cases{
        {"empty", truncate_to(0), "is not a Ridgewise template file"},
        {"inside the magic", truncate_to(5), "is not a Ridgewise template file"},
        {"a bitmap", [](Bytes& b) { b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }, "is not a Ridgewise"},
        {"wrong magic", [](Bytes& b) { b[3] = 'X'; }, "is not a Ridgewise template file"},
        {"text-mode newline", [](Bytes& b) { b.erase(b.begin() + 4); }, "is not a Ridgewise template file"},
        {"inside the version", truncate_to(9), "inside the header"},
        {"inside the header", truncate_to(20), "inside the header"},
        {"inside an entry", truncate_to(entry_at(3, 7)), "ends after 121 of"},
        {"inside the checksum", truncate_to(good.size() - 1), "of its"},
        {"trailing byte", [](Bytes& b) { b.push_back(0); }, "1 bytes follow its end"},
        {"flipped entry byte", [](Bytes& b) { b[entry_at(4, 1)] ^= 0x20; }, "checksum does not match"},
        {"flipped checksum byte", [](Bytes& b) { b.back() ^= 1; }, "checksum does not match"},
        {"future version", [](Bytes& b) { put_u16(b, 8, 3); },
         "format version 3; this program reads versions 1 to 2"},
        {"version 2 without its elastic length", [](Bytes& b) { put_u16(b, 8, 2), reseal(b); },
         "of its at least"},
        {"version 0", [](Bytes& b) { put_u16(b, 8, 0); }, "format version 0"},
        {"count one too many", [&](Bytes& b) { put_u32(b, 20, count + 1); }, "of its"},
        {"count one too few", [&](Bytes& b) { put_u32(b, 20, count - 1); }, "30 bytes follow its end"},
        {"count 201", [](Bytes& b) { put_u32(b, 20, 201); }, "claims 201 minutiae, more than 200"},
        {"count 2^32-1", [](Bytes& b) { put_u32(b, 20, 0xFFFFFFFFu); }, "claims 4294967295 minutiae"},
        // Sealed again: the checksum holds, the content does not.
        {"unknown flags", [](Bytes& b) { put_u16(b, 10, 1), reseal(b); }, "unknown flags 1"},
        {"zero width", [](Bytes& b) { put_u32(b, 12, 0), reseal(b); }, "image size 0 x 300"},
        {"huge height", [](Bytes& b) { put_u32(b, 16, 32769), reseal(b); }, "image size 300 x 32769"},
        {"outside the image", [](Bytes& b) { put_u16(b, entry_at(2), 300), reseal(b); },
         "entry 2 lies at (300,"},
        {"direction 32", [](Bytes& b) { b[entry_at(1, 4)] = 32, reseal(b); }, "entry 1 has direction 32"},
        {"type 2", [](Bytes& b) { b[entry_at(6, 5)] = 2, reseal(b); }, "entry 6 has type 2"},
        {"neighbour past the count",
         [&](Bytes& b) { b[entry_at(7, 6 + 3)] = static_cast<std::uint8_t>(count), reseal(b); },
         "entry 7 names neighbour " + std::to_string(count) + " of " + std::to_string(count)},
        {"ridge count 40000", [](Bytes& b) { put_u16(b, entry_at(0, 14 + 2), 40000), reseal(b); },
         "entry 0 has ridge count 40000"},
    };
    // Each case damages a fresh copy of the good bytes and decodes into a full template. The error
    // must begin with the source name and contain the expected text, and out must still match its
    // state before the call.
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        StoredTemplate out = make_synthetic_template(99);
        const StoredTemplate before = out;
        const std::string error = decode_template(bytes, "probe.rwt", out);
        EXPECT_EQ(error.rfind("probe.rwt ", 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.name << ": " << error;
        expect_same(out, before);
    }
}

// Attaches an elastic part with two minutiae and a flow grid of one cell per 8 pixels, rounded up:
// a 300-pixel side gives (300 + 7) / 8 = 38 cells. All cells but one are kNoFlow, so a single
// value must survive the round trip.
StoredTemplate with_elastic(unsigned finger)
{
    StoredTemplate stored = make_synthetic_template(finger);
    ElasticTemplate elastic;
    elastic.width = stored.width;
    elastic.height = stored.height;
    elastic.minutiae = {{10.5f, 20.25f, 1.0f, MinutiaKind::ending, 40},
                        {100, 7, 6.2f, MinutiaKind::bifurcation, 100}};
    elastic.flow_width = (stored.width + 7) / 8;
    elastic.flow_height = (stored.height + 7) / 8;
    elastic.flow.assign(static_cast<std::size_t>(elastic.flow_width * elastic.flow_height), kNoFlow);
    elastic.flow[3] = 9;
    stored.elastic = std::move(elastic);
    return stored;
}

// Version 2 carries the elastic template; a template without one is still
// written as version 1, byte for byte as before.
TEST(TemplateFile, SecondVersionCarriesTheElasticTemplate)
{
    const StoredTemplate original = with_elastic(7);
    const Bytes bytes = encode_template(original);
    // Byte 8 is the low byte of the version field.
    EXPECT_EQ(bytes[8], 2);
    StoredTemplate decoded;
    ASSERT_EQ(decode_template(bytes, "t", decoded), "");
    expect_same(decoded, original);

    StoredTemplate plain = original;
    plain.elastic.reset();
    const Bytes old = encode_template(plain);
    EXPECT_EQ(old[8], 1);
    EXPECT_EQ(old.size(), 28 + 30 * static_cast<std::size_t>(plain.store.count));
    // Decoding into a template that already has an elastic part shows that version 1 bytes clear
    // it.
    decoded = original;
    ASSERT_EQ(decode_template(old, "t", decoded), "");
    expect_same(decoded, plain);
}

TEST(TemplateFile, RefusesADamagedElasticPartNamingTheSource)
{
    const StoredTemplate original = with_elastic(8);
    const Bytes good = encode_template(original);
    // In version 2 a 32-bit elastic length follows the last entry, and the elastic bytes follow
    // that.
    const std::size_t length_at = entry_at(original.store.count);
    const std::size_t elastic_at = length_at + 4;
    struct Case {
        std::string name;
        std::function<void(Bytes&)> damage;
        std::string said;
    };
    const std::vector<Case> cases{
        {"huge elastic length", [&](Bytes& b) { put_u32(b, length_at, 0xFFFFFFF0u), reseal(b); },
         "probe.rwt is a damaged template file: it claims 4294967280 bytes of elastic template."},
        {"elastic length one short",
         [&](Bytes& b) {
             // The true length is the size minus elastic_at minus the 4 checksum bytes, so one
             // less leaves 1 byte after the claimed end.
             put_u32(b, length_at, static_cast<std::uint32_t>(b.size() - elastic_at - 5)), reseal(b);
         },
         "probe.rwt is a damaged template file: 1 bytes follow its end."},
        // Only version 1 is written without an elastic part, so this is no file of ours.
        {"empty elastic part",
         [&](Bytes& b) { put_u32(b, length_at, 0), b.resize(elastic_at + 4), reseal(b); },
         "probe.rwt is a damaged template file: its elastic part is empty."},
        {"foreign elastic bytes", [&](Bytes& b) { b[elastic_at] = 'X', reseal(b); },
         "probe.rwt does not hold an elastic template."},
        {"elastic kind 9", [&](Bytes& b) { b[elastic_at + 10 + 12] = 9, reseal(b); },
         "probe.rwt holds a damaged elastic template: minutia 0 has kind 9."},
        {"elastic image size", [&](Bytes& b) { put_u16(b, elastic_at + 4, 5), reseal(b); },
         "probe.rwt holds a damaged elastic template: minutia 0 lies outside the 6 x 300 image."},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        StoredTemplate out = make_synthetic_template(99);
        const StoredTemplate before = out;
        // Here the whole message must match, not just part of it.
        EXPECT_EQ(decode_template(bytes, "probe.rwt", out), c.said) << c.name;
        expect_same(out, before);
    }
}

TEST(TemplateFile, ReadsNoMoreThanTheLargestTemplateFromAForeignFile)
{
    const auto path = testing::scratch_path("big.rwt");
    Bytes bytes = encode_template(make_synthetic_template(6));
    // Pads a valid template to 1 MiB with 0xAB filler. The read must report a damaged file rather
    // than accept the leading template.
    bytes.resize(1 << 20, 0xAB);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    StoredTemplate out;
    const std::string error = read_template_file(path, out);
    EXPECT_NE(error.find(path + " is a damaged template file"), std::string::npos) << error;
}

}  // namespace
}  // namespace ridgewise
