// The elastic matcher, after the local-structure family of Jiang and Yau
// ("Fingerprint minutiae matching based on the local and global structures",
// ICPR 2000) and Tico and Kuosmanen ("Fingerprint matching using an
// orientation-based minutia descriptor", 2003), with the global step done by
// consistency growth rather than one rigid alignment:
//
// 1. Roots: every link between a minutia and one of its nearest neighbours has
//    a shape that no rotation or shift changes (its length and the two ends'
//    directions relative to it). Links of the two prints with the same shape
//    are roots; the most alike are kept.
// 2. Growth: from each root, pairs spread along the links of paired minutiae
//    to neighbours whose links agree in shape, best agreement first. Each step
//    only compares neighbours, so tolerances are local and the skin may
//    stretch across the print without breaking the chain.
// 3. Score: the paired minutiae, each counted by how many links it shares with
//    the rest of the pairing and by its quality, against how many minutiae
//    the two prints hold; a table (calibration.cpp) turns that into -10 log10
//    of the false-match rate.
//
// Symmetry: the two prepared templates are put in a fixed order (by content)
// before matching, so that swapping them changes nothing.
#include "elastic/elastic_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "elastic/calibration.h"

namespace ridgewise {
namespace {

using Angle = PreparedElastic::Angle;

constexpr int kRootCount = 24;
constexpr int kHeapCapacity = 2048;
constexpr float kRadian = 65536.0f / (2.0f * 3.14159265f);
// Link shape tolerances: length grows more uncertain with the link's length.
constexpr float kLengthSlack = 5.0f;
constexpr float kLengthStretch = 0.07f;
constexpr int kTurnTolerance = static_cast<int>(0.38f * kRadian);
// A pair may turn away from its root's rotation by no more than this.
constexpr int kRotationTolerance = static_cast<int>(0.6f * kRadian);

int angle_gap(Angle a, Angle b)
{
    return std::abs(static_cast<int>(static_cast<std::int16_t>(static_cast<Angle>(a - b))));
}

struct Root {
    float similarity;
    std::uint8_t probe_from, probe_to, candidate_from, candidate_to;
    Angle rotation;
};

struct Step {
    float similarity;
    std::uint8_t probe;
    std::uint8_t candidate;
    bool operator<(const Step& o) const
    {
        if (similarity != o.similarity) return similarity < o.similarity;
        if (probe != o.probe) return probe > o.probe;
        return candidate > o.candidate;
    }
};

// How alike two links are, 0..1, or a negative value when they differ too much.
inline float link_similarity(const PreparedElastic& a, int i, int k, const PreparedElastic& b, int j, int m)
{
    const auto si = static_cast<std::size_t>(i), sk = static_cast<std::size_t>(k);
    const auto sj = static_cast<std::size_t>(j), sm = static_cast<std::size_t>(m);
    const float la = a.length[si][sk];
    const float lb = b.length[sj][sm];
    const float length_tolerance = kLengthSlack + kLengthStretch * std::min(la, lb);
    const float dl = std::fabs(la - lb);
    if (dl > length_tolerance) return -1.0f;
    const int dn = angle_gap(a.near_turn[si][sk], b.near_turn[sj][sm]);
    if (dn > kTurnTolerance) return -1.0f;
    const int df = angle_gap(a.far_turn[si][sk], b.far_turn[sj][sm]);
    if (df > kTurnTolerance) return -1.0f;
    return 1.0f - (dl / length_tolerance + static_cast<float>(dn + df) / kTurnTolerance) / 3.0f;
}

class Roots {
  public:
    void offer(const Root& r)
    {
        if (count_ == kRootCount && !(best_[kRootCount - 1].similarity < r.similarity)) return;
        int at = count_ < kRootCount ? count_++ : kRootCount - 1;
        while (at > 0 && best_[static_cast<std::size_t>(at - 1)].similarity < r.similarity) {
            best_[static_cast<std::size_t>(at)] = best_[static_cast<std::size_t>(at - 1)];
            --at;
        }
        best_[static_cast<std::size_t>(at)] = r;
    }
    int count() const { return count_; }
    const Root& operator[](int i) const { return best_[static_cast<std::size_t>(i)]; }

  private:
    std::array<Root, kRootCount> best_{};
    int count_ = 0;
};

void find_roots(const PreparedElastic& a, const PreparedElastic& b, Roots& roots)
{
    int low = 0;
    for (int e = 0; e < a.edge_count; ++e) {
        const PreparedElastic::Edge& ea = a.edges[static_cast<std::size_t>(e)];
        const float reach = kLengthSlack + kLengthStretch * ea.length;
        while (low < b.edge_count && b.edges[static_cast<std::size_t>(low)].length < ea.length - reach) ++low;
        for (int f = low; f < b.edge_count; ++f) {
            const PreparedElastic::Edge& eb = b.edges[static_cast<std::size_t>(f)];
            if (eb.length > ea.length + reach) break;
            float s = link_similarity(a, ea.from, ea.slot, b, eb.from, eb.slot);
            if (s < 0) continue;
            const auto pf = ea.from, pt = a.neighbour[ea.from][ea.slot];
            const auto cf = eb.from, ct = b.neighbour[eb.from][eb.slot];
            s += 0.1f * (a.kind[pf] == b.kind[cf]) + 0.1f * (a.kind[pt] == b.kind[ct]);
            roots.offer({s, pf, pt, cf, ct,
                         static_cast<Angle>(b.heading[eb.from][eb.slot] - a.heading[ea.from][ea.slot])});
        }
    }
}

// One growth from a root: the pairing and each pair's count of links shared
// with the other pairs.
struct Growth {
    std::array<std::int16_t, kElasticCapacity> probe_to{};      // candidate minutia or -1
    std::array<std::int16_t, kElasticCapacity> candidate_to{};  // probe minutia or -1
    std::array<std::uint8_t, kElasticCapacity> order_p{};       // pairs in the order found
    std::array<std::uint8_t, kElasticCapacity> order_c{};
    std::array<std::uint8_t, kElasticCapacity> support{};  // by pair order
    std::array<std::uint8_t, kElasticCapacity> rank_of{};  // probe minutia to pair order
    int pairs = 0;
    std::array<Step, kHeapCapacity> heap{};
    int heap_size = 0;

    void clear()
    {
        for (int k = 0; k < pairs; ++k) {
            probe_to[order_p[static_cast<std::size_t>(k)]] = -1;
            candidate_to[order_c[static_cast<std::size_t>(k)]] = -1;
        }
        pairs = 0;
        heap_size = 0;
    }
    void push(const Step& s)
    {
        if (heap_size == kHeapCapacity) return;
        heap[static_cast<std::size_t>(heap_size++)] = s;
        std::push_heap(heap.begin(), heap.begin() + heap_size);
    }
    Step pop()
    {
        std::pop_heap(heap.begin(), heap.begin() + heap_size);
        return heap[static_cast<std::size_t>(--heap_size)];
    }
};

void add_pair(const PreparedElastic& a, const PreparedElastic& b, Angle rotation, int p, int c, Growth& g)
{
    const auto rank = static_cast<std::uint8_t>(g.pairs++);
    g.probe_to[static_cast<std::size_t>(p)] = static_cast<std::int16_t>(c);
    g.candidate_to[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(p);
    g.order_p[rank] = static_cast<std::uint8_t>(p);
    g.order_c[rank] = static_cast<std::uint8_t>(c);
    g.rank_of[static_cast<std::size_t>(p)] = rank;
    g.support[rank] = 0;
    const auto sp = static_cast<std::size_t>(p), sc = static_cast<std::size_t>(c);
    for (int k = 0; k < a.neighbour_count[sp]; ++k) {
        const int q = a.neighbour[sp][static_cast<std::size_t>(k)];
        const int paired = g.probe_to[static_cast<std::size_t>(q)];
        for (int m = 0; m < b.neighbour_count[sc]; ++m) {
            const int r = b.neighbour[sc][static_cast<std::size_t>(m)];
            if (paired >= 0) {
                if (paired != r) continue;
                if (link_similarity(a, p, k, b, c, m) >= 0) {
                    ++g.support[rank];
                    ++g.support[g.rank_of[static_cast<std::size_t>(q)]];
                }
                continue;
            }
            if (g.candidate_to[static_cast<std::size_t>(r)] >= 0) continue;
            const Angle turn = static_cast<Angle>(b.heading[sc][static_cast<std::size_t>(m)] -
                                                  a.heading[sp][static_cast<std::size_t>(k)]);
            if (angle_gap(turn, rotation) > kRotationTolerance) continue;
            const float s = link_similarity(a, p, k, b, c, m);
            if (s >= 0) g.push({s, static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(r)});
        }
    }
}

void grow(const PreparedElastic& a, const PreparedElastic& b, const Root& root, Growth& g)
{
    add_pair(a, b, root.rotation, root.probe_from, root.candidate_from, g);
    g.push({2.0f, root.probe_to, root.candidate_to});
    while (g.heap_size > 0) {
        const Step s = g.pop();
        if (g.probe_to[s.probe] >= 0 || g.candidate_to[s.candidate] >= 0) continue;
        add_pair(a, b, root.rotation, s.probe, s.candidate, g);
    }
}

float growth_value(const PreparedElastic& a, const PreparedElastic& b, const Growth& g)
{
    float value = 0;
    for (int k = 0; k < g.pairs; ++k) {
        const auto r = static_cast<std::size_t>(k);
        const float shared = std::min(static_cast<float>(g.support[r]), 3.0f) / 3.0f;
        const float quality = 0.5f + 0.5f * static_cast<float>(a.quality[g.order_p[r]]) *
                                         static_cast<float>(b.quality[g.order_c[r]]) / 10000.0f;
        value += shared * quality;
    }
    return value;
}

// The ordered comparison; `pairs` (may be null) receives the best pairing.
float compare(const PreparedElastic& a, const PreparedElastic& b, std::vector<ElasticPair>* pairs)
{
    if (a.count < 2 || b.count < 2) return 0;
    Roots roots;
    find_roots(a, b, roots);
    Growth g;
    g.probe_to.fill(-1);
    g.candidate_to.fill(-1);
    // Roots already paired by an earlier growth would only grow the same pairing again.
    std::array<std::uint64_t, kElasticCapacity * kElasticCapacity / 64> tried{};
    const auto slot = [](int p, int c) { return static_cast<std::size_t>(p * kElasticCapacity + c); };
    float best = 0;
    for (int i = 0; i < roots.count(); ++i) {
        const Root& r = roots[i];
        const std::size_t t = slot(r.probe_from, r.candidate_from);
        if (tried[t / 64] >> (t % 64) & 1) continue;
        g.clear();
        grow(a, b, r, g);
        for (int k = 0; k < g.pairs; ++k) {
            const std::size_t u =
                slot(g.order_p[static_cast<std::size_t>(k)], g.order_c[static_cast<std::size_t>(k)]);
            tried[u / 64] |= std::uint64_t{1} << (u % 64);
        }
        const float value = growth_value(a, b, g);
        if (value > best) {
            best = value;
            if (pairs) {
                pairs->clear();
                for (int k = 0; k < g.pairs; ++k) {
                    const auto rk = static_cast<std::size_t>(k);
                    pairs->push_back({a.source[g.order_p[rk]], b.source[g.order_c[rk]]});
                }
            }
        }
    }
    // Against the minutiae the prints hold: many minutiae make chance pairings easier.
    const float n = std::sqrt(static_cast<float>(a.count) * static_cast<float>(b.count));
    return best * best / std::max(n, 12.0f);
}

bool goes_first(const PreparedElastic& a, const PreparedElastic& b)
{
    if (a.identity != b.identity) return a.identity < b.identity;
    if (a.count != b.count) return a.count < b.count;
    for (int i = 0; i < a.count; ++i) {
        const auto s = static_cast<std::size_t>(i);
        if (a.x[s] != b.x[s]) return a.x[s] < b.x[s];
        if (a.y[s] != b.y[s]) return a.y[s] < b.y[s];
        if (a.direction[s] != b.direction[s]) return a.direction[s] < b.direction[s];
        if (a.kind[s] != b.kind[s]) return a.kind[s] < b.kind[s];
        if (a.quality[s] != b.quality[s]) return a.quality[s] < b.quality[s];
    }
    return true;
}

}  // namespace

double elastic_raw_similarity(const PreparedElastic& probe, const PreparedElastic& candidate)
{
    return goes_first(probe, candidate) ? compare(probe, candidate, nullptr)
                                        : compare(candidate, probe, nullptr);
}

double elastic_score(const PreparedElastic& probe, const PreparedElastic& candidate)
{
    return elastic_score_of_similarity(elastic_raw_similarity(probe, candidate));
}

ElasticResult elastic_match(const PreparedElastic& probe, const PreparedElastic& candidate)
{
    ElasticResult result;
    double raw = 0;
    if (goes_first(probe, candidate)) {
        raw = compare(probe, candidate, &result.pairs);
    } else {
        raw = compare(candidate, probe, &result.pairs);
        for (ElasticPair& p : result.pairs) std::swap(p.probe, p.candidate);
    }
    result.score = elastic_score_of_similarity(raw);
    std::sort(result.pairs.begin(), result.pairs.end(),
              [](const ElasticPair& x, const ElasticPair& y) { return x.probe < y.probe; });
    return result;
}

ElasticResult elastic_match(const ElasticTemplate& probe, const ElasticTemplate& candidate)
{
    const auto a = std::make_unique<PreparedElastic>(prepare_elastic(probe));
    const auto b = std::make_unique<PreparedElastic>(prepare_elastic(candidate));
    return elastic_match(*a, *b);
}

}  // namespace ridgewise
