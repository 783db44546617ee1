/*
 * Converts between the matcher names and MatcherKind. Only the exact, case-sensitive names match;
 * any other name yields no value.
 */
#include "match/matcher_choice.h"

namespace ridgewise {

std::optional<MatcherKind> parse_matcher_name(std::string_view name)
{
    if (name == "neighbour") return MatcherKind::neighbour;
    if (name == "elastic") return MatcherKind::elastic;
    return std::nullopt;
}

std::string_view matcher_name(MatcherKind kind)
{
    return kind == MatcherKind::elastic ? "elastic" : "neighbour";
}

}  // namespace ridgewise
