// Arbitrary bytes as a template file, as they come and with the checksum made
// right (so that mutations reach the fields behind it): a refusal with a
// reason that leaves the output untouched, or a valid template inside its
// image that encodes back to exactly the same bytes. Read through a path too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gallery/crc32.h"
#include "gallery/template_file.h"
#include "scratch_file.h"

namespace {

using namespace ridgewise;
using fuzz::fail;

StoredTemplate sentinel()
{
    StoredTemplate stored;
    stored.width = -7;
    stored.store.count = -7;
    return stored;
}

bool same(const StoredTemplate& a, const StoredTemplate& b)
{
    return a.width == b.width && a.height == b.height && a.store.count == b.store.count &&
           a.store.entries == b.store.entries;
}

void check_decode(std::span<const std::uint8_t> bytes)
{
    StoredTemplate out = sentinel();
    const std::string problem = decode_template(bytes, "fuzz input", out);
    if (!problem.empty()) {
        if (!same(out, sentinel())) fail("refused template file wrote its output");
        return;
    }
    if (!stored_template_problem(out).empty() || !template_is_valid(out.store))
        fail("accepted invalid template");
    for (int i = 0; i < out.store.count; ++i) {
        const TemplateEntry& e = out.store.entries[static_cast<std::size_t>(i)];
        if (e.x >= out.width || e.y >= out.height) fail("entry outside the image");
    }
    if (encode_template(out) != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) {
        fail("accepted bytes do not encode back the same");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile file;
    const std::span<const std::uint8_t> bytes(data, size);
    check_decode(bytes);

    if (size >= kTemplateChecksumBytes) {
        std::vector<std::uint8_t> fixed(bytes.begin(), bytes.end());
        const std::size_t body = size - kTemplateChecksumBytes;
        const std::uint32_t crc = crc32(std::span(fixed).first(body));
        for (std::size_t k = 0; k < kTemplateChecksumBytes; ++k) {
            fixed[body + k] = static_cast<std::uint8_t>(crc >> (8 * k));
        }
        check_decode(fixed);
    }

    // The path reader agrees with the bytes reader.
    StoredTemplate from_path = sentinel();
    StoredTemplate from_bytes = sentinel();
    const bool read_ok = read_template_file(file.write(data, size), from_path).empty();
    const bool decoded_ok = decode_template(bytes, "fuzz input", from_bytes).empty();
    if (read_ok != decoded_ok || !same(from_path, from_bytes)) fail("path and bytes readers disagree");
    return 0;
}
