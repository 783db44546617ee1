// Preparation of an elastic template: the minutiae kept, their neighbour
// links and the links' rotation-invariant shape (length and the two ends'
// directions relative to the link), and one table of all links by length
// from which the matcher draws its roots.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "elastic/elastic_matcher.h"

namespace ridgewise {
namespace {

PreparedElastic::Angle to_angle(double radians)
{
    const double turns = radians / (2.0 * std::numbers::pi);
    return static_cast<PreparedElastic::Angle>(static_cast<std::int64_t>(std::lround(turns * 65536.0)) &
                                               0xFFFF);
}

std::uint64_t fingerprint_of(const ElasticTemplate& t, std::span<const int> kept)
{
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    const auto mix = [&h](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) {
            h ^= (v >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    mix(static_cast<std::uint32_t>(kept.size()));
    for (const int i : kept) {
        const ElasticMinutia& m = t.minutiae[static_cast<std::size_t>(i)];
        mix(std::bit_cast<std::uint32_t>(m.x));
        mix(std::bit_cast<std::uint32_t>(m.y));
        mix(std::bit_cast<std::uint32_t>(m.direction));
        mix(static_cast<std::uint32_t>(m.kind) << 8 | m.quality);
    }
    return h;
}

}  // namespace

PreparedElastic prepare_elastic(const ElasticTemplate& t)
{
    PreparedElastic out;
    prepare_elastic(t, out);
    return out;
}

void prepare_elastic(const ElasticTemplate& t, PreparedElastic& out)
{
    // The best minutiae by quality when there are too many, then in template order.
    std::array<int, kElasticCapacity> kept{};
    int n = 0;
    const int total = static_cast<int>(std::min<std::size_t>(t.minutiae.size(), kMaxElasticMinutiae));
    if (total <= kElasticCapacity) {
        for (int i = 0; i < total; ++i) kept[static_cast<std::size_t>(n++)] = i;
    } else {
        std::vector<int> order(static_cast<std::size_t>(total));
        for (int i = 0; i < total; ++i) order[static_cast<std::size_t>(i)] = i;
        std::stable_sort(order.begin(), order.end(), [&t](int a, int b) {
            return t.minutiae[static_cast<std::size_t>(a)].quality >
                   t.minutiae[static_cast<std::size_t>(b)].quality;
        });
        order.resize(kElasticCapacity);
        std::sort(order.begin(), order.end());
        for (const int i : order) kept[static_cast<std::size_t>(n++)] = i;
    }

    out.count = n;
    out.identity = fingerprint_of(t, std::span<const int>(kept.data(), static_cast<std::size_t>(n)));
    for (int k = 0; k < n; ++k) {
        const auto s = static_cast<std::size_t>(k);
        const ElasticMinutia& m = t.minutiae[static_cast<std::size_t>(kept[s])];
        out.x[s] = m.x;
        out.y[s] = -m.y;
        out.direction[s] = to_angle(m.direction);
        out.kind[s] = static_cast<std::uint8_t>(m.kind);
        out.quality[s] = m.quality;
        out.source[s] = static_cast<std::int16_t>(kept[s]);
    }

    out.edge_count = 0;
    std::array<std::pair<float, int>, kElasticCapacity> by_distance{};
    for (int i = 0; i < n; ++i) {
        const auto si = static_cast<std::size_t>(i);
        int m = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const float dx = out.x[static_cast<std::size_t>(j)] - out.x[si];
            const float dy = out.y[static_cast<std::size_t>(j)] - out.y[si];
            by_distance[static_cast<std::size_t>(m++)] = {std::sqrt(dx * dx + dy * dy), j};
        }
        const int links = std::min(m, kElasticNeighbours);
        std::partial_sort(by_distance.begin(), by_distance.begin() + links, by_distance.begin() + m);
        out.neighbour_count[si] = static_cast<std::uint8_t>(links);
        for (int k = 0; k < links; ++k) {
            const auto sk = static_cast<std::size_t>(k);
            const auto [length, j] = by_distance[sk];
            const auto sj = static_cast<std::size_t>(j);
            const double heading = std::atan2(out.y[sj] - out.y[si], out.x[sj] - out.x[si]);
            const PreparedElastic::Angle h = to_angle(heading);
            out.neighbour[si][sk] = static_cast<std::uint8_t>(j);
            out.length[si][sk] = length;
            out.heading[si][sk] = h;
            out.near_turn[si][sk] = static_cast<PreparedElastic::Angle>(out.direction[si] - h);
            out.far_turn[si][sk] = static_cast<PreparedElastic::Angle>(out.direction[sj] - h);
            out.edges[static_cast<std::size_t>(out.edge_count++)] = {length, static_cast<std::uint8_t>(i),
                                                                     static_cast<std::uint8_t>(k)};
        }
    }
    std::sort(out.edges.begin(), out.edges.begin() + out.edge_count,
              [](const PreparedElastic::Edge& a, const PreparedElastic::Edge& b) {
                  if (a.length != b.length) return a.length < b.length;
                  if (a.from != b.from) return a.from < b.from;
                  return a.slot < b.slot;
              });
}

}  // namespace ridgewise
