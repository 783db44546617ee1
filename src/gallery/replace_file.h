// Replacing a file's whole content so that readers and a crash see either the
// old content or the new, never a part.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ridgewise {

// Writes `bytes` to a temporary file created exclusively (a fresh name, never
// an existing file or link) in the folder of `path`, flushes it to disk and
// renames it over `path`. Two writers never share a temporary file; the last
// rename wins. Empty on success, otherwise a sentence naming `path`, with no
// temporary file left behind.
std::string replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace ridgewise
