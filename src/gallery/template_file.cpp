/*
 * Encodes and decodes the template file laid out in template_file.h, and content_problem is the
 * one gate that both writing and reading pass through. encode_template validates the template,
 * streams its fields through Writer in header order and appends a CRC-32. decode_template works
 * the other way: it checks the magic, version, lengths and checksum before it trusts any field,
 * reads the entries through Reader, and validates the assembled template again before it touches
 * `out`. The file-level functions only add I/O around these two: a bounded read, or a write
 * through replace_file.
 */
#include "gallery/template_file.h"

#include <algorithm>
#include <stdexcept>

#include "gallery/crc32.h"
#include "gallery/replace_file.h"
#include "image/input_file.h"

namespace ridgewise {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::string sentence(std::string_view source, std::string_view text)
{
    std::string sentence(source);
    sentence += text;
    return sentence;
}

// Every structural refusal from decode_template goes through here, so they all share one wording
// and `reason` closes the sentence.
std::string damaged(std::string_view source, const std::string& reason)
{
    return sentence(source, " is a damaged template file: " + reason + ".");
}

// Appends little-endian integers to a borrowed vector and truncates each value to its width
// without a check, so callers pass only fields that content_problem has already bounded.
class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void u8(int v) { out_.push_back(static_cast<std::uint8_t>(v)); }
    void u16(int v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<int>(v & 0xFFFFu));
        u16(static_cast<int>(v >> 16));
    }

  private:
    std::vector<std::uint8_t>& out_;
};

// Bounds were checked before any read.
class Reader {
  public:
    // Starts at byte `at` and never checks bounds: decode_template measures the input against the
    // claimed count and elastic length before it creates one.
    explicit Reader(Bytes bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {}
    int u8() { return bytes_[at_++]; }
    int u16()
    {
        // The low byte is read in its own statement because the operands of | are unsequenced, and
        // reading both in one expression could swap the bytes.
        const int low = u8();
        return low | u8() << 8;
    }
    std::uint32_t u32()
    {
        const auto low = static_cast<std::uint32_t>(u16());
        return low | static_cast<std::uint32_t>(u16()) << 16;
    }

  private:
    Bytes bytes_;
    std::size_t at_;
};

// Returns the first problem with one entry: a position outside width x height, a direction outside
// 0..31, a type other than 0 or 1, a neighbour index not below count, or a ridge count outside
// 0..kMaxRidgeCount. Returns empty when there is none.
std::string entry_problem(const NeighbourTemplate& store, int i, int width, int height)
{
    const TemplateEntry& e = store.entries[static_cast<std::size_t>(i)];
    const std::string name = "entry " + std::to_string(i);
    if (e.x < 0 || e.x >= width || e.y < 0 || e.y >= height) {
        return name + " lies at (" + std::to_string(e.x) + ", " + std::to_string(e.y) + "), outside the " +
               std::to_string(width) + " x " + std::to_string(height) + " image";
    }
    if (e.direction < 0 || e.direction > 31) return name + " has direction " + std::to_string(e.direction);
    if (e.type != 0 && e.type != 1) return name + " has type " + std::to_string(e.type);
    for (int s = 0; s < kNeighbourCount; ++s) {
        const auto slot = static_cast<std::size_t>(s);
        // A neighbour must name an existing entry, so with count 3 only 0, 1 and 2 pass. The
        // decoder reads neighbours as single bytes, so anything up to 255 can arrive here.
        if (e.neighbours[slot] < 0 || e.neighbours[slot] >= store.count) {
            return name + " names neighbour " + std::to_string(e.neighbours[slot]) + " of " +
                   std::to_string(store.count);
        }
        if (e.ridge_counts[slot] < 0 || e.ridge_counts[slot] > kMaxRidgeCount) {
            return name + " has ridge count " + std::to_string(e.ridge_counts[slot]);
        }
    }
    return {};
}

// Takes long long so that unsigned 32-bit sizes read from a file compare without wrapping to
// negatives.
std::string size_problem(long long width, long long height)
{
    if (width < 1 || width > kMaxTemplateImageSide || height < 1 || height > kMaxTemplateImageSide) {
        return "image size " + std::to_string(width) + " x " + std::to_string(height) +
               " is outside 1..32768";
    }
    return {};
}

// Runs its checks from the cheapest to the deepest: the neighbour flag, the image size, the count,
// each entry, the whole-template invariants, then the elastic part. The first failure wins, and
// its text is phrased to follow "damaged template file:" or "cannot be written:".
std::string content_problem(const StoredTemplate& stored)
{
    if (!stored.has_neighbour)
        return "it holds no neighbour template (it was enrolled from a finger minutiae record)";
    if (std::string problem = size_problem(stored.width, stored.height); !problem.empty()) return problem;
    const int count = stored.store.count;
    // The count is bounded before the loop so that entry_problem indexes only within the
    // template's capacity.
    if (count < 0 || count > kTemplateCapacity) {
        return "it holds " + std::to_string(count) + " minutiae, more than " +
               std::to_string(kTemplateCapacity);
    }
    for (int i = 0; i < count; ++i) {
        if (std::string problem = entry_problem(stored.store, i, stored.width, stored.height);
            !problem.empty())
            return problem;
    }
    // The entry checks above are the same invariants; this keeps the two from drifting apart.
    if (!template_is_valid(stored.store)) return "its entries break the template invariants";
    if (stored.elastic) {
        if (std::string problem = elastic_template_problem(*stored.elastic); !problem.empty())
            return "its elastic part: " + problem;
    }
    return {};
}

// Size of a version-1 file: with count 3 it is 24 + 30 * 3 + 4 = 118 bytes. Version 2 adds the
// length word and the elastic bytes to this.
std::size_t file_bytes_for(std::size_t count)
{
    return kTemplateHeaderBytes + kTemplateEntryBytes * count + kTemplateChecksumBytes;
}

constexpr int kOldestFormatVersion = 1;

}  // namespace

bool has_template_magic(Bytes bytes)
{
    return bytes.size() >= kTemplateMagic.size() &&
           std::equal(kTemplateMagic.begin(), kTemplateMagic.end(), bytes.begin());
}

std::string stored_template_problem(const StoredTemplate& stored)
{
    return content_problem(stored);
}

std::vector<std::uint8_t> encode_template(const StoredTemplate& stored)
{
    // Checked first, so only content that decode_template's own final check accepts is encoded.
    if (std::string problem = content_problem(stored); !problem.empty()) {
        throw std::invalid_argument("template cannot be written: " + problem);
    }
    std::vector<std::uint8_t> bytes(kTemplateMagic.begin(), kTemplateMagic.end());
    bytes.reserve(file_bytes_for(static_cast<std::size_t>(stored.store.count)));
    Writer out(bytes);
    // The version depends on whether there is an elastic part, so decode_template expects a length
    // word only when one was written.
    out.u16(stored.elastic ? kTemplateFormatVersion : kOldestFormatVersion);
    out.u16(0);
    out.u32(static_cast<std::uint32_t>(stored.width));
    out.u32(static_cast<std::uint32_t>(stored.height));
    out.u32(static_cast<std::uint32_t>(stored.store.count));
    for (int i = 0; i < stored.store.count; ++i) {
        const TemplateEntry& e = stored.store.entries[static_cast<std::size_t>(i)];
        out.u16(e.x);
        out.u16(e.y);
        out.u8(e.direction);
        out.u8(e.type);
        for (const int n : e.neighbours) out.u8(n);
        for (const int r : e.ridge_counts) out.u16(r);
    }
    if (stored.elastic) {
        const std::vector<std::uint8_t> elastic = encode_elastic_template(*stored.elastic);
        // The length word goes right after the entries, which is where decode_template looks for
        // it.
        out.u32(static_cast<std::uint32_t>(elastic.size()));
        bytes.insert(bytes.end(), elastic.begin(), elastic.end());
    }
    // The checksum covers the magic and every byte after it, the elastic part included.
    out.u32(crc32(bytes));
    return bytes;
}

std::string decode_template(Bytes bytes, std::string_view source, StoredTemplate& out)
{
    if (!has_template_magic(bytes)) return sentence(source, " is not a Ridgewise template file.");
    // The version comes first: a later format may lay out everything after it differently.
    if (bytes.size() < kTemplateMagic.size() + 2) {
        return damaged(source, "it ends after " + std::to_string(bytes.size()) + " bytes, inside the header");
    }
    Reader header(bytes, kTemplateMagic.size());
    const int version = header.u16();
    if (version < kOldestFormatVersion || version > kTemplateFormatVersion) {
        return sentence(source, " is a template file of format version " + std::to_string(version) +
                                    "; this program reads versions " + std::to_string(kOldestFormatVersion) +
                                    " to " + std::to_string(kTemplateFormatVersion) + ".");
    }
    if (bytes.size() < kTemplateHeaderBytes) {
        return damaged(source, "it ends after " + std::to_string(bytes.size()) + " bytes, inside the header");
    }
    const int flags = header.u16();
    const std::uint32_t width = header.u32();
    const std::uint32_t height = header.u32();
    const std::uint32_t count = header.u32();
    // Bounding the count first keeps file_bytes_for small and the entry loop inside the template's
    // capacity.
    if (count > static_cast<std::uint32_t>(kTemplateCapacity)) {
        return damaged(source, "it claims " + std::to_string(count) + " minutiae, more than " +
                                   std::to_string(kTemplateCapacity));
    }
    std::size_t expected = file_bytes_for(count);
    std::size_t elastic_bytes = 0;
    if (version >= 2) {
        // With count 3, at is 114: the length word sits right after the entries, and the file must
        // hold at least 122 bytes before it is read.
        const std::size_t at = expected - kTemplateChecksumBytes;
        expected += kElasticLengthBytes;
        if (bytes.size() < expected) {
            return damaged(source, "it ends after " + std::to_string(bytes.size()) + " of its at least " +
                                       std::to_string(expected) + " bytes");
        }
        elastic_bytes = Reader(bytes, at).u32();
        // The claimed length is capped at the largest possible elastic part before it is added to
        // expected.
        if (elastic_bytes > kMaxElasticBytes) {
            return damaged(source,
                           "it claims " + std::to_string(elastic_bytes) + " bytes of elastic template");
        }
        // Version 1 is what we write without an elastic part; an empty one is no file of ours.
        if (elastic_bytes == 0) return damaged(source, "its elastic part is empty");
        // With 50 elastic bytes, expected becomes 172: the length word fills bytes 114..117, the
        // elastic bytes 118..167 and the checksum 168..171.
        expected += elastic_bytes;
    }
    if (bytes.size() < expected) {
        return damaged(source, "it ends after " + std::to_string(bytes.size()) + " of its " +
                                   std::to_string(expected) + " bytes");
    }
    // The size must be exact, so trailing bytes are refused rather than ignored.
    if (bytes.size() > expected) {
        return damaged(source, std::to_string(bytes.size() - expected) + " bytes follow its end");
    }
    const std::size_t body = expected - kTemplateChecksumBytes;
    // The checksum is compared before the flags and the field ranges, so a corrupted file is
    // reported as a checksum mismatch.
    if (Reader(bytes, body).u32() != crc32(bytes.first(body)))
        return damaged(source, "the checksum does not match");
    if (flags != 0) return damaged(source, "unknown flags " + std::to_string(flags));

    if (std::string problem = size_problem(width, height); !problem.empty()) return damaged(source, problem);
    StoredTemplate stored;
    stored.width = static_cast<int>(width);
    stored.height = static_cast<int>(height);
    stored.store.count = static_cast<int>(count);
    // The entries start right after the 24-byte header, and each is read as exactly
    // kTemplateEntryBytes.
    Reader in(bytes, kTemplateHeaderBytes);
    for (std::size_t i = 0; i < count; ++i) {
        TemplateEntry& e = stored.store.entries[i];
        e.x = in.u16();
        e.y = in.u16();
        e.direction = in.u8();
        e.type = in.u8();
        for (int& n : e.neighbours) n = in.u8();
        for (int& r : e.ridge_counts) r = in.u16();
    }
    if (version >= 2) {
        // The elastic bytes end where the checksum begins, so their start is counted back from
        // body.
        const std::size_t at = body - elastic_bytes;
        ElasticTemplate elastic;
        // Its error is returned unchanged, without the damaged-file wording added here.
        if (std::string error = decode_elastic_template(bytes.subspan(at, elastic_bytes), source, elastic);
            !error.empty())
            return error;
        stored.elastic = std::move(elastic);
    }
    // The assembled template passes the same content_problem as a write does, and `out` is
    // assigned only after that, so a refused file leaves it untouched.
    if (std::string problem = content_problem(stored); !problem.empty()) return damaged(source, problem);
    out = std::move(stored);
    return {};
}

bool is_template_file(const std::string& path)
{
    InputFile file;
    if (!file.open(path).empty()) return false;
    std::vector<std::uint8_t> head;
    // A file shorter than the magic yields fewer bytes and fails has_template_magic.
    return file.append(head, kTemplateMagic.size()) >= 0 && has_template_magic(head);
}

std::string read_template_file(const std::string& path, StoredTemplate& out)
{
    InputFile file;
    if (std::string error = file.open(path); !error.empty()) return error;
    return read_template_file(file, path, out);
}

std::string read_template_file(InputFile& file, const std::string& path, StoredTemplate& out)
{
    // One byte beyond the largest template tells an overlong file from a whole one.
    std::vector<std::uint8_t> bytes;
    // A read failure is reported through read_error_message, not as a damaged template.
    if (file.append(bytes, kMaxTemplateFileBytes + 1) < 0) return read_error_message();
    return decode_template(bytes, path, out);
}

std::string write_template_file(const std::string& path, const StoredTemplate& stored)
{
    // Checked here as well, so a bad template comes back as a sentence naming path instead of the
    // exception from encode_template.
    if (std::string problem = content_problem(stored); !problem.empty()) {
        return path + ": the template cannot be written: " + problem + ".";
    }
    return replace_file(path, encode_template(stored));
}

}  // namespace ridgewise
