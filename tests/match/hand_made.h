// Templates written out by hand for the matcher's tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "match/neighbour_template.h"
#include "match/prepared_template.h"

namespace ridgewise::testing {

struct Point {
    int x;
    int y;
    int direction = 0;
    int type = 0;
};

// Entries at the given points, moved by (500, 500) so that negative
// coordinates can be written; every neighbour slot names entry 0 with no ridges.
inline NeighbourTemplate template_of(const std::vector<Point>& points)
{
    NeighbourTemplate store;
    store.count = static_cast<int>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        TemplateEntry& entry = store.entries[i];
        entry.x = points[i].x + 500;
        entry.y = points[i].y + 500;
        entry.direction = points[i].direction;
        entry.type = points[i].type;
    }
    return store;
}

inline PreparedTemplate prepared(const NeighbourTemplate& store)
{
    PreparedTemplate out;
    EXPECT_EQ(prepare_template(store, out), 0);
    return out;
}

inline PreparedTemplate prepared_points(const std::vector<Point>& points)
{
    return prepared(template_of(points));
}

}  // namespace ridgewise::testing
