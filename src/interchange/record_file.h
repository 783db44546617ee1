// Finger minutiae records as files.
#pragma once

#include <string>

#include "interchange/minutiae_record.h"

namespace ridgewise {

// Whether the file at `path` begins with "FMR\0" (false when it cannot be
// read: the caller's own reader then reports the file error).
bool is_minutiae_record_file(const std::string& path);

// Empty on success; otherwise a sentence naming `path`. `out` is written only on success.
std::string read_minutiae_record_file(const std::string& path, MinutiaeRecord& out);
// The same from a file already opened (and perhaps peeked at).
class InputFile;
std::string read_minutiae_record_file(InputFile& file, const std::string& path, MinutiaeRecord& out);

// Writes through a temporary file renamed into place, so that `path` holds
// either its earlier content or the whole record. Empty on success, otherwise
// a sentence naming `path`.
std::string write_minutiae_record_file(const std::string& path, const MinutiaeRecord& record);

}  // namespace ridgewise
