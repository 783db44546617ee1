/*
 * Builds a tested template from detected minutiae and a binarized image. It copies each minutia's
 * edge point, direction and type, then finds each entry's 8 nearest entries, then counts the
 * ridges crossed on the straight line to each of them. The steps must run in that order, because
 * ridge counting reads the neighbour indexes. template_is_valid checks the ranges later stages
 * index with, and enroll_tested_template copies the used entries into an enrolled store.
 */
#include "match/neighbour_template.h"

#include <algorithm>
#include <cassert>
#include <numeric>
#include <utility>
#include <vector>

#include "detect/geometry.h"

namespace ridgewise {
namespace {

// One buffer pair shared by every line a build traces.
struct LinePoints {
    std::vector<int> xs;
    std::vector<int> ys;
};

int count_ridges_along(std::span<const std::uint8_t> image, int width, const TemplateEntry& from,
                       const TemplateEntry& to, LinePoints& line)
{
    // If the line cannot be drawn or has no points, the result is 0 ridges.
    if (digital_line(line.xs, line.ys, from.x, from.y, to.x, to.y) != 0 || line.xs.empty()) return 0;
    const auto pixel = [&](std::size_t k) {
        // Row-major: pixel (x, y) is at y * width + x.
        return image[static_cast<std::size_t>(line.ys[k]) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(line.xs[k])];
    };
    int changes = 0;
    for (std::size_t k = 1; k < line.xs.size(); ++k) {
        if (pixel(k) != pixel(k - 1)) ++changes;
    }
    // Crossing one ridge changes the pixel value twice, on entering and on leaving. For example,
    // background, ridge, ridge, background, ridge gives 3 changes, so 1 ridge.
    return changes / 2;
}

// Positions 1..8 of the stable ascending sort of all distances to entry i.
// Position 0 is normally the entry itself, but an earlier entry on the same
// pixel sorts before it. Short templates fill the missing positions with 0.
void find_neighbours(const TestedStore& store, int i, std::array<int, kTemplateCapacity>& order)
{
    const int n = store.count;
    std::array<double, kTemplateCapacity> distances{};
    const TemplateEntry& centre = store.entries[static_cast<std::size_t>(i)];
    for (int k = 0; k < n; ++k) {
        const TemplateEntry& other = store.entries[static_cast<std::size_t>(k)];
        // Includes the entry itself, at distance 0.
        distances[static_cast<std::size_t>(k)] = distance_between(other.x, other.y, centre.x, centre.y);
    }
    std::iota(order.begin(), order.begin() + n, 0);
    // Ties by index: the same order a stable sort of the distances gives.
    const auto closer = [&](int a, int b) {
        const double da = distances[static_cast<std::size_t>(a)];
        const double db = distances[static_cast<std::size_t>(b)];
        return da < db || (da == db && a < b);
    };
    const int sorted = std::min(n, kNeighbourCount + 1);
    // partial_sort is not stable, so the index tie-break in closer gives it a stable result, and
    // only the first 9 positions are ordered.
    std::partial_sort(order.begin(), order.begin() + sorted, order.begin() + n, closer);
    // For example, with n = 4, positions 1..3 are real neighbours and positions 4..8 become 0,
    // pointing at entry 0.
    std::fill(order.begin() + sorted, order.begin() + kNeighbourCount + 1, 0);
}

}  // namespace

bool template_is_valid(const NeighbourTemplate& store)
{
    if (store.count < 0 || store.count > kTemplateCapacity) return false;
    for (int i = 0; i < store.count; ++i) {
        const TemplateEntry& entry = store.entries[static_cast<std::size_t>(i)];
        if (entry.direction < 0 || entry.direction > 31) return false;
        if (entry.type != 0 && entry.type != 1) return false;
        if (entry.x < 0 || entry.x > kMaxTemplateCoordinate || entry.y < 0 ||
            entry.y > kMaxTemplateCoordinate)
            return false;
        for (int s = 0; s < kNeighbourCount; ++s) {
            const auto slot = static_cast<std::size_t>(s);
            // Keeps every neighbour lookup inside the used entries.
            if (entry.neighbours[slot] < 0 || entry.neighbours[slot] >= store.count) return false;
            if (entry.ridge_counts[slot] < 0 || entry.ridge_counts[slot] > kMaxRidgeCount) return false;
        }
    }
    return true;
}

void build_tested_template(const MinutiaList& list, std::span<const std::uint8_t> image, int width,
                           int height, TestedStore& store)
{
    // height is read only by the asserts, so the cast keeps builds without asserts from warning.
    assert(image.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    (void)height;
    // Minutiae beyond the template capacity are dropped.
    const int n = std::min(list.count(), kTemplateCapacity);
    store.count = n;
    for (int i = 0; i < n; ++i) {
        const Minutia& minutia = list[i];
        assert(minutia.edge_x >= 0 && minutia.edge_x < width && minutia.edge_y >= 0 &&
               minutia.edge_y < height);
        TemplateEntry& entry = store.entries[static_cast<std::size_t>(i)];
        entry.x = minutia.edge_x;
        entry.y = minutia.edge_y;
        entry.direction = minutia.direction;
        entry.type = minutia.type;
    }

    std::array<int, kTemplateCapacity> order{};
    for (int i = 0; i < n; ++i) {
        find_neighbours(store, i, order);
        TemplateEntry& entry = store.entries[static_cast<std::size_t>(i)];
        // Position 0 is skipped because it is normally the entry itself.
        std::copy_n(order.begin() + 1, kNeighbourCount, entry.neighbours.begin());
    }

    LinePoints line;
    for (int i = 0; i < n; ++i) {
        TemplateEntry& entry = store.entries[static_cast<std::size_t>(i)];
        for (int s = 0; s < kNeighbourCount; ++s) {
            const auto slot = static_cast<std::size_t>(s);
            const TemplateEntry& neighbour = store.entries[static_cast<std::size_t>(entry.neighbours[slot])];
            entry.ridge_counts[slot] = count_ridges_along(image, width, entry, neighbour, line);
        }
    }
}

void enroll_tested_template(const TestedStore& tested, EnrolledStore& enrolled)
{
    // Only the used entries are copied; the enrolled store's other entries stay as they were.
    enrolled.count = tested.count;
    std::copy_n(tested.entries.begin(), tested.count, enrolled.entries.begin());
}

int count_ridges(std::span<const std::uint8_t> image, int width, const TemplateEntry& from,
                 const TemplateEntry& to)
{
    // Uses a fresh buffer for each call.
    LinePoints line;
    return count_ridges_along(image, width, from, to, line);
}

}  // namespace ridgewise
