/*
 * Turns a neighbour template into the form the matcher reads. Once the template passes
 * template_is_valid, each entry's own fields are copied. Each of its 8 neighbour indices is then
 * resolved into that neighbour's distance, direction difference, direction and type, written both
 * as int and as the 16-bit compact copy.
 */
#include "match/prepared_template.h"

namespace ridgewise {

int prepare_template(const NeighbourTemplate& source, PreparedTemplate& out)
{
    // Checked first, so every neighbour index read below lies in 0..count-1, and out is untouched
    // when the template is rejected.
    if (!template_is_valid(source)) return kInvalidTemplate;
    out.count = source.count;
    for (int i = 0; i < source.count; ++i) {
        const TemplateEntry& entry = source.entries[static_cast<std::size_t>(i)];
        PreparedEntry& prepared = out.entries[static_cast<std::size_t>(i)];
        prepared.x = entry.x;
        prepared.y = entry.y;
        prepared.direction = entry.direction;
        prepared.type = entry.type;
        prepared.ridge_counts = entry.ridge_counts;
        for (std::size_t s = 0; s < kNeighbourCount; ++s) {
            const TemplateEntry& neighbour = source.entries[static_cast<std::size_t>(entry.neighbours[s])];
            prepared.neighbour_distances[s] = entry_distance(entry.x, entry.y, neighbour.x, neighbour.y);
            prepared.neighbour_turns[s] = minutia_direction_difference(entry.direction, neighbour.direction);
            prepared.neighbour_directions[s] = neighbour.direction;
            prepared.neighbour_types[s] = neighbour.type;
            prepared.compact.ridge_counts[s] = static_cast<std::uint16_t>(entry.ridge_counts[s]);
            // These 16-bit casts are exact: distances are at most 46339 for coordinates up to
            // 32767, turns are 0..16 and ridge counts at most 32767.
            prepared.compact.distances[s] = static_cast<std::uint16_t>(prepared.neighbour_distances[s]);
            prepared.compact.turns[s] = static_cast<std::uint16_t>(prepared.neighbour_turns[s]);
            prepared.compact.directions[s] = static_cast<std::uint16_t>(neighbour.direction);
            prepared.compact.types[s] = static_cast<std::uint16_t>(neighbour.type);
        }
    }
    return 0;
}

}  // namespace ridgewise
