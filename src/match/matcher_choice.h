// Which matcher compares two prints: the program's own neighbour matcher, or
// the elastic one beside it.
#pragma once

#include <optional>
#include <string_view>

namespace ridgewise {

enum class MatcherKind { neighbour, elastic };

// "neighbour" or "elastic"; nothing for any other name.
std::optional<MatcherKind> parse_matcher_name(std::string_view name);
std::string_view matcher_name(MatcherKind kind);

}  // namespace ridgewise
