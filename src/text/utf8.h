// Text that leaves the program as JSON or enters a gallery as a name must be
// UTF-8; file names and arguments on Linux are only bytes.
#pragma once

#include <string_view>

namespace ridgewise {

// Whether `text` is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace ridgewise
