// Preparation of an elastic template: the minutiae kept, their neighbour
// links and the links' rotation-invariant shape (length and the two ends'
// directions relative to the link), and one table of all links by length
// from which the matcher draws its roots.
#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <span>
#include <utility>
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

// Rings of samples around a minutia, after Tico and Kuosmanen's orientation-
// based descriptor: radii in pixels and points per ring.
constexpr std::array<std::pair<float, int>, 3> kRings{{{27.0f, 12}, {45.0f, 12}, {63.0f, 12}}};
static_assert(kRings[0].second == kRings[1].second && kRings[1].second == kRings[2].second);

void describe_flow(const ElasticTemplate& t, PreparedElastic& out, int k)
{
    const auto s = static_cast<std::size_t>(k);
    out.flow_known[s] = 0;
    if (t.flow.empty()) return;
    const double direction = out.direction[s] * (2.0 * std::numbers::pi / 65536.0);
    // Every ring has its points at the same angles.
    constexpr int kPoints = kRings[0].second;
    std::array<double, kPoints> cosine{}, sine{};
    for (int p = 0; p < kPoints; ++p) {
        const double a = direction + 2.0 * std::numbers::pi * p / kPoints;
        cosine[static_cast<std::size_t>(p)] = std::cos(a);
        sine[static_cast<std::size_t>(p)] = std::sin(a);
    }
    int sample = 0;
    for (const auto& [radius, points] : kRings) {
        for (int p = 0; p < points; ++p, ++sample) {
            // Back to the screen's downward rows for the flow map.
            const double x = out.x[s] + radius * cosine[static_cast<std::size_t>(p)];
            const double y = -(out.y[s] + radius * sine[static_cast<std::size_t>(p)]);
            if (x < 0 || y < 0 || x >= t.width || y >= t.height) continue;
            const auto cell =
                static_cast<std::size_t>(y / kFlowCell) * static_cast<std::size_t>(t.flow_width) +
                static_cast<std::size_t>(x / kFlowCell);
            const std::uint8_t v = t.flow[cell];
            if (v == kNoFlow) continue;
            // Orientation (mod pi) relative to the minutia, 256 steps per half turn.
            const double relative = v * (std::numbers::pi / 16.0) - direction;
            const double steps = relative / std::numbers::pi * 256.0;
            out.flow[s][static_cast<std::size_t>(sample)] =
                static_cast<std::uint8_t>(static_cast<std::int64_t>(std::floor(steps + 0.5)) & 0xFF);
            out.flow_known[s] |= std::uint64_t{1} << sample;
        }
    }
}

// Each 16-pixel cell takes the mean orientation of its four flow cells
// (doubled angles, so that opposite senses agree).
void fill_grid(const ElasticTemplate& t, PreparedElastic& out)
{
    // cos and sin of each flow step's doubled angle.
    static const auto kDoubled = [] {
        std::array<std::pair<double, double>, 16> table{};
        for (int d = 0; d < 16; ++d)
            table[static_cast<std::size_t>(d)] = {std::cos(d * std::numbers::pi / 8.0),
                                                  std::sin(d * std::numbers::pi / 8.0)};
        return table;
    }();
    out.grid.fill(kFlowGridUnknown);
    out.grid_row_first.fill(0);
    out.grid_row_end.fill(0);
    out.grid_width = 0;
    out.grid_height = 0;
    if (t.flow.empty()) return;
    out.grid_width = std::min(kFlowGridSide, (t.flow_width + 1) / 2);
    out.grid_height = std::min(kFlowGridSide, (t.flow_height + 1) / 2);
    for (int j = 0; j < out.grid_height; ++j) {
        for (int i = 0; i < out.grid_width; ++i) {
            double c = 0, s = 0;
            int known = 0;
            for (int v = 2 * j; v < std::min(2 * j + 2, t.flow_height); ++v) {
                for (int u = 2 * i; u < std::min(2 * i + 2, t.flow_width); ++u) {
                    const std::uint8_t d =
                        t.flow[static_cast<std::size_t>(v) * static_cast<std::size_t>(t.flow_width) +
                               static_cast<std::size_t>(u)];
                    if (d == kNoFlow) continue;
                    c += kDoubled[d].first;
                    s += kDoubled[d].second;
                    ++known;
                }
            }
            if (known < 2 || std::hypot(c, s) < 0.5 * known) continue;
            double half_turns = std::atan2(s, c) / (2.0 * std::numbers::pi);
            if (half_turns < 0) half_turns += 1.0;
            out.grid[static_cast<std::size_t>(j * kFlowGridSide + i)] =
                static_cast<std::uint8_t>(static_cast<int>(std::lround(half_turns * 128.0)) & 127);
            if (out.grid_row_first[static_cast<std::size_t>(j)] ==
                out.grid_row_end[static_cast<std::size_t>(j)])
                out.grid_row_first[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(i);
            out.grid_row_end[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(i + 1);
        }
    }
}

void mark_mirrored(PreparedElastic& out)
{
    for (int e = 0; e < out.edge_count; ++e) {
        PreparedElastic::Edge& edge = out.edges[static_cast<std::size_t>(e)];
        if (edge.from < edge.to) continue;
        const auto back = static_cast<std::size_t>(edge.to);
        const auto links = out.neighbour[back].begin();
        edge.mirrored = std::find(links, links + out.neighbour_count[back], edge.from) !=
                        links + out.neighbour_count[back];
    }
}

// The `links` nearest of the first `m` entries, in order, at the front.
void nearest_first(std::array<std::pair<float, int>, kElasticCapacity>& by_distance, int m, int links)
{
    // The order of std::pair, spelt out: its three-way form costs more.
    const auto closer = [](const std::pair<float, int>& x, const std::pair<float, int>& y) {
        return x.first < y.first || (x.first == y.first && x.second < y.second);
    };
    for (int j = 1; j < m; ++j) {
        const auto candidate = by_distance[static_cast<std::size_t>(j)];
        int at = std::min(j, links);
        if (at == links && !closer(candidate, by_distance[static_cast<std::size_t>(links - 1)])) continue;
        if (at == links) --at;
        while (at > 0 && closer(candidate, by_distance[static_cast<std::size_t>(at - 1)])) {
            by_distance[static_cast<std::size_t>(at)] = by_distance[static_cast<std::size_t>(at - 1)];
            --at;
        }
        by_distance[static_cast<std::size_t>(at)] = candidate;
    }
}

// Links counted into their bins, then each bin (a handful of links) put in
// order of length.
void file_edges(PreparedElastic& out)
{
    using Edge = PreparedElastic::Edge;
    const auto count = static_cast<std::size_t>(out.edge_count);
    std::array<Edge, kElasticCapacity * kElasticNeighbours> unfiled;
    std::copy_n(out.edges.begin(), count, unfiled.begin());
    std::array<std::uint16_t,
               PreparedElastic::kLengthBins * PreparedElastic::kTurnSectors * PreparedElastic::kTurnSectors>
        next{};
    for (std::size_t e = 0; e < count; ++e)
        ++next[static_cast<std::size_t>(PreparedElastic::bin_of(unfiled[e]))];
    int start = 0;
    for (std::uint16_t& n : next) start += std::exchange(n, static_cast<std::uint16_t>(start));
    for (std::size_t e = 0; e < count; ++e)
        out.edges[next[static_cast<std::size_t>(PreparedElastic::bin_of(unfiled[e]))]++] = unfiled[e];
    // Each bin now ends where the next one starts.
    const auto before = [](const Edge& a, const Edge& b) {
        if (a.length != b.length) return a.length < b.length;
        if (a.from != b.from) return a.from < b.from;
        return a.to < b.to;
    };
    int first = 0;
    for (const std::uint16_t after : next) {
        if (after - first > 1) std::sort(out.edges.begin() + first, out.edges.begin() + after, before);
        first = after;
    }
}

// The sectors a turn is filed under: its own, and the neighbour within reach
// when there is one (the reach is less than half a sector, so never both).
struct Sectors {
    int own;
    int other;  // -1 when none
};
Sectors sectors_of(PreparedElastic::Angle turn)
{
    constexpr int kShift = PreparedElastic::kSectorShift;
    constexpr int kReach = PreparedElastic::kRootTurnReach;
    static_assert(2 * kReach < (1 << kShift));
    constexpr int kMask = PreparedElastic::kTurnSectors - 1;
    const int own = turn >> kShift;
    const int within = turn - (own << kShift);
    if (within < kReach) return {own, (own - 1) & kMask};
    if (within >= (1 << kShift) - kReach) return {own, (own + 1) & kMask};
    return {own, -1};
}

// The root table: every link under its own sectors and those within reach.
void file_root_links(PreparedElastic& out)
{
    constexpr std::size_t kBins =
        PreparedElastic::kLengthBins * PreparedElastic::kTurnSectors * PreparedElastic::kTurnSectors;
    // Each link's bins, found once: up to four, the unused ones kBins (a
    // count that is never read).
    std::array<std::array<std::uint16_t, 4>, kElasticCapacity * kElasticNeighbours> bins;
    std::array<std::uint16_t, kBins + 1> next{};
    for (int e = 0; e < out.edge_count; ++e) {
        const auto se = static_cast<std::size_t>(e);
        const PreparedElastic::Edge& edge = out.edges[se];
        const Sectors near = sectors_of(edge.near_turn), far = sectors_of(edge.far_turn);
        const int bin = PreparedElastic::length_bin(edge.length);
        std::size_t k = 0;
        for (const int n : {near.own, near.other}) {
            for (const int f : {far.own, far.other}) {
                bins[se][k] = n >= 0 && f >= 0
                                  ? static_cast<std::uint16_t>(PreparedElastic::bin_of(bin, n, f))
                                  : static_cast<std::uint16_t>(kBins);
                ++next[bins[se][k++]];
            }
        }
    }
    int start = 0;
    for (std::size_t k = 0; k < kBins; ++k) {
        out.root_start[k] = static_cast<std::uint16_t>(start);
        start += std::exchange(next[k], static_cast<std::uint16_t>(start));
    }
    out.root_start.back() = static_cast<std::uint16_t>(start);
    // Links come in order of length within each original bin, but the copies
    // from neighbouring sectors interleave: each bin is put in order of
    // length (then of place in `edges`) by insertion, as it holds a handful.
    for (int e = 0; e < out.edge_count; ++e) {
        const PreparedElastic::Edge& edge = out.edges[static_cast<std::size_t>(e)];
        for (const std::uint16_t cell : bins[static_cast<std::size_t>(e)]) {
            if (cell == kBins) continue;
            std::size_t at = next[cell]++;
            // Links of equal length come in order of place already.
            while (at > out.root_start[cell] && edge.length < out.root_length[at - 1]) {
                out.root_edge[at] = out.root_edge[at - 1];
                out.root_length[at] = out.root_length[at - 1];
                out.root_near_turn[at] = out.root_near_turn[at - 1];
                out.root_far_turn[at] = out.root_far_turn[at - 1];
                --at;
            }
            out.root_edge[at] = static_cast<std::uint16_t>(e);
            out.root_length[at] = edge.length;
            out.root_near_turn[at] = edge.near_turn;
            out.root_far_turn[at] = edge.far_turn;
        }
    }
}

// The ridges the template counted on the link from minutia `from` to `to`
// (template indices), or kUnknownRidges.
std::uint8_t ridges_of(const ElasticTemplate& t, int from, int to)
{
    const auto first = static_cast<std::size_t>(from) * kRidgeCountLinks;
    if (first + kRidgeCountLinks > t.ridge_counts.size()) return kUnknownRidges;
    for (std::size_t k = first; k < first + kRidgeCountLinks; ++k) {
        if (t.ridge_counts[k].to == to) return t.ridge_counts[k].ridges;
    }
    return kUnknownRidges;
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
        describe_flow(t, out, k);
    }

    fill_grid(t, out);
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
        nearest_first(by_distance, m, links);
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
            out.ridges[si][sk] = ridges_of(t, out.source[si], out.source[sj]);
            out.edges[static_cast<std::size_t>(out.edge_count++)] = {length,
                                                                     out.near_turn[si][sk],
                                                                     out.far_turn[si][sk],
                                                                     h,
                                                                     static_cast<std::uint8_t>(i),
                                                                     static_cast<std::uint8_t>(j),
                                                                     out.kind[si],
                                                                     out.kind[sj],
                                                                     0};
        }
    }
    mark_mirrored(out);
    file_edges(out);
    file_root_links(out);
    out.seed_count = 0;
    for (int e = 0; e < out.edge_count; ++e) {
        if (!out.edges[static_cast<std::size_t>(e)].mirrored)
            out.seeds[static_cast<std::size_t>(out.seed_count++)] = static_cast<std::uint16_t>(e);
    }
}

}  // namespace ridgewise
