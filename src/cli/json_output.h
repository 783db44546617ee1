// Every JSON text the tool writes goes through json_text. File names on Linux
// are bytes, not text: each byte that is not part of valid UTF-8 is written
// as U+FFFD, so writing never fails and the output is always valid JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace ridgewise::cli {

template <class Json>
std::string json_text(const Json& value, int indent = -1)
{
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace ridgewise::cli
