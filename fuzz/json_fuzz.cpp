// Arbitrary bytes as the names and texts the tool puts into JSON (file
// names, ids, messages): the writer never throws, always gives valid UTF-8
// that parses back, and keeps valid text exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json_output.h"
#include "scratch_file.h"
#include "text/utf8.h"

namespace {

using ridgewise::fuzz::fail;

// The input cut at every 0x1F byte, the unit separator.
std::vector<std::string> pieces(std::string_view bytes)
{
    std::vector<std::string> parts(1);
    for (const char c : bytes) {
        if (c == '\x1F') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> parts = pieces({reinterpret_cast<const char*>(data), size});
    nlohmann::ordered_json value = {{"image", parts.front()}, {"count", size}, {"names", parts}};
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) value[parts[i]] = parts[i + 1];
    bool all_valid = true;
    for (const std::string& part : parts) all_valid = all_valid && ridgewise::is_valid_utf8(part);

    for (const int indent : {-1, 1}) {
        const std::string text = ridgewise::cli::json_text(value, indent);
        if (!ridgewise::is_valid_utf8(text)) fail("JSON output is not UTF-8");
        const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
        if (parsed.is_discarded()) fail("JSON output does not parse");
        if (all_valid && parsed != value) fail("valid text changed on its way through JSON");
    }
    return 0;
}
