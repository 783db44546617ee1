// Replacing a file's whole content so that readers and a crash see either the
// old content or the new, never a part.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace ridgewise {

// Writes `bytes` to a temporary file created exclusively (a fresh name, never
// an existing file or link) in the folder of `path`, flushes it to disk and
// renames it over `path`. Two writers never share a temporary file; the last
// rename wins. Empty on success, otherwise a sentence naming `path`, with no
// temporary file left behind.
std::string replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

// As replace_file, the content given piece by piece, so that a large file
// need not be held whole in memory: `produce` passes each piece in order to
// `write`, which answers false once writing has failed, and answers whether
// every piece was written. `durable` false skips flushing to disk, for a file
// that is checked when read and can be made again.
using PieceWriter = std::function<bool(std::span<const std::uint8_t> piece)>;
std::string replace_file_by_pieces(const std::string& path,
                                   const std::function<bool(const PieceWriter&)>& produce,
                                   bool durable = true);

}  // namespace ridgewise
