// Small hand-written block maps for the refinement and curvature tests.
#pragma once

#include <initializer_list>
#include <vector>

namespace ridgewise::testing {

struct Map {
    int mw = 0;
    int mh = 0;
    std::vector<int> values;

    int& at(int x, int y) { return values[y * mw + x]; }
};

// Rows from top to bottom.
inline Map map_of(std::initializer_list<std::initializer_list<int>> rows)
{
    Map map;
    map.mh = static_cast<int>(rows.size());
    map.mw = static_cast<int>(rows.begin()->size());
    for (const auto& row : rows) map.values.insert(map.values.end(), row.begin(), row.end());
    return map;
}

inline Map filled_map(int mw, int mh, int value)
{
    return {mw, mh, std::vector<int>(static_cast<std::size_t>(mw) * mh, value)};
}

// The block at (x, y) with its 8 neighbours set clockwise from the upper left.
inline void set_ring(Map& map, int x, int y, std::initializer_list<int> clockwise)
{
    constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
    constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
    int k = 0;
    for (const int d : clockwise) {
        map.at(x + kDx[k], y + kDy[k]) = d;
        ++k;
    }
}

}  // namespace ridgewise::testing
