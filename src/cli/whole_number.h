// A check for options that take a whole number of 0 or more. The stock
// conversion takes "-1" as the largest value and clamps what overflows;
// these are refused instead, with a message naming the range.
#pragma once

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace ridgewise::cli {

inline CLI::Validator whole_number(std::uint64_t max = std::numeric_limits<std::uint64_t>::max())
{
    return CLI::Validator(
        [max](std::string& text) -> std::string {
            std::uint64_t value = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error != std::errc{} || stop != end || value > max) {
                return "'" + text + "' is not a whole number from 0 to " + std::to_string(max);
            }
            return {};
        },
        "UINT");
}

}  // namespace ridgewise::cli
