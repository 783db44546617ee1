// Small 0/1 images (1 = ridge) and block maps that the removal tests draw for
// themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "detect/records.h"

namespace ridgewise::testing {

// Row-major image of width * height bytes; at(x, y) reads pixels[y * width + x].
struct BinaryImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    // Every pixel starts at value, 0 unless given; the size is multiplied in size_t, not int.
    BinaryImage(int w, int h, std::uint8_t value = 0)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), value)
    {
    }

    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    void set(int x, int y, std::uint8_t value) { at(x, y) = value; }

    // Sets the rectangle x0..x1, y0..y1 (inclusive) to value.
    BinaryImage& fill(int x0, int y0, int x1, int y1, std::uint8_t value = 1)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) at(x, y) = value;
        // Returns the image itself so that calls chain, e.g. BinaryImage(9, 9).fill(2, 2, 6,
        // 6).invert().
        return *this;
    }

    // Any nonzero pixel becomes 0 and 0 becomes 1, so the result holds only 0 and 1 whatever the
    // input held.
    BinaryImage& invert()
    {
        for (auto& p : pixels) p = p ? 0 : 1;
        return *this;
    }

    int count(std::uint8_t value) const
    {
        int n = 0;
        for (auto p : pixels) n += p == value ? 1 : 0;
        return n;
    }
};

// A block map of mw x mh entries, all holding value.
struct TestMap {
    int mw = 0;
    int mh = 0;
    std::vector<int> values;

    TestMap(int w, int h, int value) : mw(w), mh(h), values(static_cast<std::size_t>(w) * h, value) {}
    // Block (bx, by) is values[by * mw + bx], row by row.
    int& at(int bx, int by) { return values[static_cast<std::size_t>(by) * mw + bx]; }
};

inline Minutia minutia(int x, int y, int edge_x, int edge_y, int direction, int type)
{
    Minutia m;
    m.x = x;
    m.y = y;
    m.edge_x = edge_x;
    m.edge_y = edge_y;
    m.direction = direction;
    m.type = type;
    // Every test minutia gets the same reliability of 0.99.
    m.reliability = 0.99;
    return m;
}

inline MinutiaList list_of(const std::vector<Minutia>& minutiae)
{
    MinutiaList list;
    // create() runs before the first append; an empty vector gives a created list with no entries.
    list.create();
    for (const Minutia& m : minutiae) list.append(m);
    return list;
}

}  // namespace ridgewise::testing
