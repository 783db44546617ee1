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
// 3. Score: the paired minutiae, each counted by how many other pairs keep
//    their distance and turn to it and by its quality, against how many
//    minutiae the two prints show where they overlap, plus the agreement of
//    their ridge flow there; a table (calibration.cpp) turns that into
//    -10 log10 of the false-match rate, another one when either print lacks
//    its flow (minutiae records), so that thresholds read the same.
//
// Symmetry: the two prepared templates are put in a fixed order (by content)
// before matching, so that swapping them changes nothing.
#include "elastic/elastic_matcher.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "elastic/calibration.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ridgewise {
namespace {

using Angle = PreparedElastic::Angle;

constexpr int kRootCount = 12;
constexpr int kHeapCapacity = 2048;
constexpr float kRadian = 65536.0f / (2.0f * 3.14159265f);
// Link shape tolerances: length grows more uncertain with the link's length.
constexpr float kLengthSlack = 5.0f;
constexpr float kLengthStretch = 0.07f;
constexpr int kTurnTolerance = static_cast<int>(0.38f * kRadian);
// Roots must agree closer in turn: only the best are grown, and looser ones
// cost time and seldom rank among them.
constexpr int kRootTurnTolerance = static_cast<int>(0.7f * kTurnTolerance);
// Whole-pairing consistency: how far two pairs may disagree.
constexpr float kPairSlack = 6.0f;
constexpr float kPairStretch = 0.08f;
constexpr int kPairTurnTolerance = static_cast<int>(0.5f * kRadian);
constexpr float kFullAgreement = 5.0f;
// Pair weights from the flow around the minutiae: agreement at or below the
// floor counts nothing, full agreement counts fully; unknown flow counts half.
constexpr float kFlowFloor = 0.2f;
constexpr float kUnknownFlowWeight = 0.5f;
constexpr float kFewestMinutiae = 12.0f;
// Whole-print flow: agreement beyond what unrelated prints reach adds to the
// score, in proportion to the overlap.
constexpr float kFlowBase = 0.8f;
constexpr float kFlowWeight = 0.015f;
// A pair may turn away from its root's rotation by no more than this.
constexpr int kRotationTolerance = static_cast<int>(0.6f * kRadian);

int angle_gap(Angle a, Angle b)
{
    return std::abs(static_cast<int>(static_cast<std::int16_t>(static_cast<Angle>(a - b))));
}

struct Root {
    float similarity;
    // Breaks ties between equal similarities: links of the probe in table
    // order, then the candidate's by the sectors and place in its table.
    std::uint32_t order;
    std::uint8_t probe_from, probe_to, candidate_from, candidate_to;
    Angle rotation;

    bool ranks_before(const Root& o) const
    {
        return similarity > o.similarity || (similarity == o.similarity && order < o.order);
    }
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

// Links crossing more than two ridges more or fewer are not the same skin
// (Jiang and Yau); an unknown count agrees with anything. The slack and the
// roots left to their shape alone spare pairings whose counts a dry or
// blotched patch has broken: growth checks every link it follows.
constexpr int kRidgeSlack = 2;
inline bool ridges_agree(std::uint8_t a, std::uint8_t b)
{
    return a == kUnknownRidges || b == kUnknownRidges || std::abs(a - b) <= kRidgeSlack;
}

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
    if (!ridges_agree(a.ridges[si][sk], b.ridges[sj][sm])) return -1.0f;
    return 1.0f - (dl / length_tolerance + static_cast<float>(dn + df) / kTurnTolerance) / 3.0f;
}

class Roots {
  public:
    // Whether a root of this similarity could still be kept.
    bool open_to(float similarity) const
    {
        return count_ < kRootCount || !(similarity < best_[kRootCount - 1].similarity);
    }
    void offer(const Root& r)
    {
        if (count_ == kRootCount && !r.ranks_before(best_[kRootCount - 1])) return;
        int at = count_ < kRootCount ? count_++ : kRootCount - 1;
        while (at > 0 && r.ranks_before(best_[static_cast<std::size_t>(at - 1)])) {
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

// Roots whose ends are of the same kind rank higher: 0.1 for each.
constexpr std::array<float, 3> kKindBonus{0.0f, 0.1f, 0.1f + 0.1f};

// Bit k set when root table entry first + k (k < 8) has both turns within
// the root tolerance of `near` and `far`.
inline unsigned turns_within(const PreparedElastic& b, int first, Angle near, Angle far)
{
    const auto f = static_cast<std::size_t>(first);
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(-kRootTurnTolerance - 1);
    const __m128i high = _mm_set1_epi16(kRootTurnTolerance + 1);
    // Differences wrap round the circle as 16-bit integers do.
    const __m128i dn = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&b.root_near_turn[f])),
                                     _mm_set1_epi16(static_cast<short>(near)));
    const __m128i df = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&b.root_far_turn[f])),
                                     _mm_set1_epi16(static_cast<short>(far)));
    const __m128i within = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(dn, low), _mm_cmplt_epi16(dn, high)),
                                         _mm_and_si128(_mm_cmpgt_epi16(df, low), _mm_cmplt_epi16(df, high)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(within, _mm_setzero_si128())));
#else
    unsigned bits = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        if (angle_gap(b.root_near_turn[f + k], near) <= kRootTurnTolerance &&
            angle_gap(b.root_far_turn[f + k], far) <= kRootTurnTolerance)
            bits |= 1u << k;
    }
    return bits;
#endif
}

// Offers the links of b's root table [first, last) that agree with link `e`
// of `a` as roots. The run is in order of length, and the tolerance follows
// the shorter link: once a longer link is too long, every later one is too.
inline void offer_run(const PreparedElastic& a, int e, const PreparedElastic& b, int first, int last,
                      Roots& roots)
{
    static_assert(PreparedElastic::kRootLinks >= 4 * kElasticCapacity * kElasticNeighbours + 8);
    const PreparedElastic::Edge& ea = a.edges[static_cast<std::size_t>(e)];
    const float own_tolerance = kLengthSlack + kLengthStretch * ea.length;
    // Most runs fit in one block of eight, read whole, with the entries from
    // `last` on masked off: the branches left go the same way nearly always.
    int block = first;
    do {
        unsigned candidates =
            turns_within(b, block, ea.near_turn, ea.far_turn) & 0xFFu >> (8 - std::min(last - block, 8));
        for (; candidates; candidates &= candidates - 1) {
            const auto f = static_cast<std::size_t>(block + std::countr_zero(candidates));
            const float length = b.root_length[f];
            float tolerance = own_tolerance, dl = 0;
            if (length > ea.length) {
                dl = length - ea.length;
                if (dl > tolerance) return;
            } else {
                tolerance = kLengthSlack + kLengthStretch * length;
                dl = ea.length - length;
                if (dl > tolerance) continue;
            }
            const int dn = angle_gap(ea.near_turn, b.root_near_turn[f]);
            const int df = angle_gap(ea.far_turn, b.root_far_turn[f]);
            const PreparedElastic::Edge& eb = b.edges[b.root_edge[f]];
            float s = 1.0f - (dl / tolerance + static_cast<float>(dn + df) / kTurnTolerance) / 3.0f;
            s += kKindBonus[(ea.from_kind == eb.from_kind) + (ea.to_kind == eb.to_kind)];
            if (!roots.open_to(s)) continue;
            // Ties keep the order of a search through the sectors within reach
            // of `ea`, nearest first, and their links in table order.
            constexpr int kShift = PreparedElastic::kSectorShift;
            constexpr int kMask = PreparedElastic::kTurnSectors - 1;
            const int near_first = (static_cast<int>(ea.near_turn) - kRootTurnTolerance) >> kShift;
            const int far_first = (static_cast<int>(ea.far_turn) - kRootTurnTolerance) >> kShift;
            const int far_sectors =
                ((static_cast<int>(ea.far_turn) + kRootTurnTolerance) >> kShift) - far_first + 1;
            const int sector_rank = (((eb.near_turn >> kShift) - near_first) & kMask) * far_sectors +
                                    (((eb.far_turn >> kShift) - far_first) & kMask);
            const auto order = static_cast<std::uint32_t>(e) << 12 |
                               static_cast<std::uint32_t>(sector_rank) << 10 | b.root_edge[f];
            roots.offer(
                {s, order, ea.from, ea.to, eb.from, eb.to, static_cast<Angle>(eb.heading - ea.heading)});
        }
        block += 8;
    } while (block < last);
}

void find_roots(const PreparedElastic& a, const PreparedElastic& b, Roots& roots)
{
    static_assert(kRootTurnTolerance <= PreparedElastic::kRootTurnReach);
    static_assert(kElasticCapacity * kElasticNeighbours <= 1 << 10);
    // The same link seen from its other end would give the same roots: only seeds are read.
    for (int k = 0; k < a.seed_count; ++k) {
        const int e = a.seeds[static_cast<std::size_t>(k)];
        const PreparedElastic::Edge& ea = a.edges[static_cast<std::size_t>(e)];
        const float reach = kLengthSlack + kLengthStretch * ea.length;
        const int first_bin = PreparedElastic::length_bin(std::max(0.0f, ea.length - reach));
        const int last_bin = PreparedElastic::length_bin(ea.length + reach);
        // Every link within the turn tolerance is filed under the sectors of `ea`.
        const auto cell = static_cast<std::size_t>(PreparedElastic::bin_of(
            0, ea.near_turn >> PreparedElastic::kSectorShift, ea.far_turn >> PreparedElastic::kSectorShift));
        offer_run(a, e, b, b.root_start[cell + static_cast<std::size_t>(first_bin)],
                  b.root_start[cell + static_cast<std::size_t>(last_bin) + 1], roots);
    }
}

// One growth from a root: the pairing and each pair's count of links shared
// with the other pairs.
struct Growth {
    // Left uninitialised: the comparison clears what the two templates use.
    std::array<std::int16_t, kElasticCapacity> probe_to;      // candidate minutia or -1
    std::array<std::int16_t, kElasticCapacity> candidate_to;  // probe minutia or -1
    std::array<std::uint8_t, kElasticCapacity> order_p;       // pairs in the order found
    std::array<std::uint8_t, kElasticCapacity> order_c;
    int pairs = 0;
    std::array<Step, kHeapCapacity> heap;  // only [0, heap_size) is ever read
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

// A minutia's links to its neighbours (up to 8) with their headings turned
// back by a rotation, so that another print's links compare with them directly.
struct LinkRow {
#if defined(__SSE2__)
    __m128i heading, near_turn, far_turn;
#else
    std::array<Angle, 8> heading, near_turn, far_turn;
#endif
};

LinkRow link_row(const PreparedElastic& t, std::size_t minutia, Angle rotation)
{
    static_assert(kElasticNeighbours == 8);
#if defined(__SSE2__)
    const auto row = [](const auto& angles) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(angles.data()));
    };
    return {_mm_sub_epi16(row(t.heading[minutia]), _mm_set1_epi16(static_cast<short>(rotation))),
            row(t.near_turn[minutia]), row(t.far_turn[minutia])};
#else
    LinkRow r{{}, t.near_turn[minutia], t.far_turn[minutia]};
    for (std::size_t m = 0; m < 8; ++m) r.heading[m] = static_cast<Angle>(t.heading[minutia][m] - rotation);
    return r;
#endif
}

// Bit m set when link m of `row` is within the rotation tolerance of `heading`
// and within the turn tolerance of both turns.
unsigned links_agreeing(const LinkRow& row, Angle heading, Angle near_turn, Angle far_turn)
{
#if defined(__SSE2__)
    // Differences wrap round the circle as 16-bit integers do.
    const auto within = [](__m128i angles, Angle angle, int tolerance) {
        const __m128i d = _mm_sub_epi16(angles, _mm_set1_epi16(static_cast<short>(angle)));
        return _mm_and_si128(_mm_cmpgt_epi16(d, _mm_set1_epi16(static_cast<short>(-tolerance - 1))),
                             _mm_cmplt_epi16(d, _mm_set1_epi16(static_cast<short>(tolerance + 1))));
    };
    const __m128i agree = _mm_and_si128(within(row.heading, heading, kRotationTolerance),
                                        _mm_and_si128(within(row.near_turn, near_turn, kTurnTolerance),
                                                      within(row.far_turn, far_turn, kTurnTolerance)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(agree, _mm_setzero_si128())));
#else
    unsigned bits = 0;
    for (std::size_t m = 0; m < 8; ++m) {
        if (angle_gap(row.heading[m], heading) <= kRotationTolerance &&
            angle_gap(row.near_turn[m], near_turn) <= kTurnTolerance &&
            angle_gap(row.far_turn[m], far_turn) <= kTurnTolerance)
            bits |= 1u << m;
    }
    return bits;
#endif
}

void add_pair(const PreparedElastic& a, const PreparedElastic& b, Angle rotation, int p, int c, Growth& g)
{
    const auto rank = static_cast<std::uint8_t>(g.pairs++);
    g.probe_to[static_cast<std::size_t>(p)] = static_cast<std::int16_t>(c);
    g.candidate_to[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(p);
    g.order_p[rank] = static_cast<std::uint8_t>(p);
    g.order_c[rank] = static_cast<std::uint8_t>(c);
    const auto sp = static_cast<std::size_t>(p), sc = static_cast<std::size_t>(c);
    unsigned free = 0;  // the candidate's neighbours not yet paired
    for (int m = 0; m < b.neighbour_count[sc]; ++m)
        free |= static_cast<unsigned>(g.candidate_to[b.neighbour[sc][static_cast<std::size_t>(m)]] < 0) << m;
    if (free == 0) return;
    // Links of the candidate that the root's rotation and the links' turns
    // allow; their lengths are weighed only for those.
    const LinkRow links = link_row(b, sc, rotation);
    for (int k = 0; k < a.neighbour_count[sp]; ++k) {
        const auto sk = static_cast<std::size_t>(k);
        const int q = a.neighbour[sp][sk];
        if (g.probe_to[static_cast<std::size_t>(q)] >= 0) continue;
        unsigned agree =
            free & links_agreeing(links, a.heading[sp][sk], a.near_turn[sp][sk], a.far_turn[sp][sk]);
        for (; agree; agree &= agree - 1) {
            const int m = std::countr_zero(agree);
            const float s = link_similarity(a, p, k, b, c, m);
            if (s >= 0)
                g.push({s, static_cast<std::uint8_t>(q), b.neighbour[sc][static_cast<std::size_t>(m)]});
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

// The sum over the samples set in `both` of how far apart the two rows'
// orientations are, each folded to 0 (alike) .. 128 (crossing).
int folded_differences(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t both)
{
    static_assert(PreparedElastic::kFlowRow == 48 && kFlowSamples <= 48);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i bit = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    __m128i total = zero;
    for (int block = 0; block < 3; ++block) {
        // Byte k of the mask is all ones when sample 16 x block + k is set in `both`.
        __m128i known = _mm_cvtsi32_si128(static_cast<int>(both >> (16 * block) & 0xFFFF));
        known = _mm_unpacklo_epi8(known, known);
        known = _mm_unpacklo_epi16(known, known);
        known = _mm_unpacklo_epi32(known, known);
        known = _mm_cmpeq_epi8(_mm_and_si128(known, bit), bit);
        const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * block)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * block)));
        const __m128i fold = _mm_min_epu8(d, _mm_sub_epi8(zero, d));
        total = _mm_add_epi64(total, _mm_sad_epu8(_mm_and_si128(fold, known), zero));
    }
    return _mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(total, total));
#else
    int sum = 0;
    for (; both; both &= both - 1) {
        const int k = std::countr_zero(both);
        const auto d = static_cast<std::uint8_t>(a[k] - b[k]);
        sum += d < 128 ? d : 256 - d;
    }
    return sum;
#endif
}

// How well the ridge flow around two paired minutiae agrees: the mean of
// cos(2 x orientation difference) over samples known on both sides, or
// kUnknownFlow with too few of them. The cosine is taken as 1 - fold / 64,
// a line through its values at 0, 1/4 and 1/2 turn; exact values matter little.
constexpr float kUnknownFlow = -2.0f;
float flow_agreement(const PreparedElastic& a, int i, const PreparedElastic& b, int j)
{
    const auto si = static_cast<std::size_t>(i), sj = static_cast<std::size_t>(j);
    const std::uint64_t both = a.flow_known[si] & b.flow_known[sj];
    const int n = std::popcount(both);
    if (n < 6) return kUnknownFlow;
    // Every term is a multiple of 1/64 and the sum stays small, so a float
    // holds it exactly in any order: it is summed in whole numbers.
    const int folds = folded_differences(a.flow[si].data(), b.flow[sj].data(), both);
    return static_cast<float>(64 * n - folds) / 64.0f / static_cast<float>(n);
}

// Agreement of the two prints' ridge flow where they overlap once the probe
// is laid on the candidate by the pairing's mean rotation and shift: the sum
// over overlapping cells of cos(2 x orientation difference) less a base that
// unrelated prints reach, and the overlap in cells.
struct FlowFit {
    float evidence = 0;
    int overlap = 0;
    // Minutiae of each print that fall on the other's known flow once laid on it.
    int probe_inside = -1;
    int candidate_inside = -1;
};

struct Pairing {
    int pairs = 0;
    std::array<std::uint8_t, kElasticCapacity> order_p;  // only [0, pairs) is ever read
    std::array<std::uint8_t, kElasticCapacity> order_c;
};

// The grid cell of a coordinate known not to be negative: a shift, which a
// signed division is not.
inline int grid_cell(float v)
{
    static_assert(kFlowGridCell == 16);
    return static_cast<int>(static_cast<unsigned>(v) >> 4);
}

// The probe's flow grid laid on the candidate's, one row at a time: where
// the cell centres of column i of row j land is (column_c[i] + row_x,
// row_y - column_s[i]) in the candidate's downward rows.
struct GridPlacement {
    std::array<float, kFlowGridSide> column_c, column_s;
    float row_x, row_y;
    int turn;  // in 1/128 of a half turn
};

// Adds to `agreement` (in 1/32: 32 alike .. -32 crossing) and `overlap` the
// cells of row j of a's grid that land on known flow of b's.
void add_row_agreement(const PreparedElastic& a, const PreparedElastic& b, const GridPlacement& place, int j,
                       int& agreement, int& overlap)
{
    const std::uint8_t* row = &a.grid[static_cast<std::size_t>(j * kFlowGridSide)];
#if defined(__SSE2__)
    static_assert(kFlowGridSide % 4 == 0 && kFlowGridUnknown == 255);
    const __m128i zero = _mm_setzero_si128();
    const __m128i unknown = _mm_set1_epi32(kFlowGridUnknown);
    const __m128i width = _mm_set1_epi32(b.grid_width), height = _mm_set1_epi32(b.grid_height);
    const __m128i turn = _mm_set1_epi32(place.turn);
    const __m128 row_x = _mm_set1_ps(place.row_x), row_y = _mm_set1_ps(place.row_y);
    __m128i sum = zero, count = zero;
    const int end = a.grid_row_end[static_cast<std::size_t>(j)];
    for (int i = a.grid_row_first[static_cast<std::size_t>(j)] & ~3; i < end; i += 4) {
        const auto si = static_cast<std::size_t>(i);
        std::uint32_t four;
        std::memcpy(&four, row + i, sizeof four);
        const __m128i va =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero), zero);
        const __m128 bx = _mm_add_ps(_mm_loadu_ps(&place.column_c[si]), row_x);
        const __m128 by = _mm_sub_ps(row_y, _mm_loadu_ps(&place.column_s[si]));
        const __m128i bi = _mm_srli_epi32(_mm_cvttps_epi32(bx), 4),
                      bj = _mm_srli_epi32(_mm_cvttps_epi32(by), 4);
        __m128i on = _mm_castps_si128(
            _mm_and_ps(_mm_cmpge_ps(bx, _mm_setzero_ps()), _mm_cmpge_ps(by, _mm_setzero_ps())));
        on = _mm_and_si128(on, _mm_and_si128(_mm_cmplt_epi32(bi, width), _mm_cmplt_epi32(bj, height)));
        on = _mm_andnot_si128(_mm_cmpeq_epi32(va, unknown), on);
        on = _mm_and_si128(on, _mm_cmplt_epi32(_mm_add_epi32(_mm_set1_epi32(i), _mm_set_epi32(3, 2, 1, 0)),
                                               _mm_set1_epi32(end)));
        // Cells that land outside read cell 0, and are left out below.
        alignas(16) std::array<std::int32_t, 4> cell;
        _mm_store_si128(reinterpret_cast<__m128i*>(cell.data()),
                        _mm_and_si128(_mm_add_epi32(_mm_slli_epi32(bj, 6), bi), on));
        const __m128i vb = _mm_set_epi32(
            b.grid[static_cast<std::size_t>(cell[3])], b.grid[static_cast<std::size_t>(cell[2])],
            b.grid[static_cast<std::size_t>(cell[1])], b.grid[static_cast<std::size_t>(cell[0])]);
        on = _mm_andnot_si128(_mm_cmpeq_epi32(vb, unknown), on);
        // d in 0..127; 32 - min(d, 128 - d) is |64 - d| - 32.
        const __m128i d = _mm_and_si128(_mm_sub_epi32(_mm_sub_epi32(vb, va), turn), _mm_set1_epi32(127));
        const __m128i off = _mm_sub_epi32(_mm_set1_epi32(64), d);
        const __m128i sign = _mm_srai_epi32(off, 31);
        const __m128i alike =
            _mm_sub_epi32(_mm_sub_epi32(_mm_xor_si128(off, sign), sign), _mm_set1_epi32(32));
        sum = _mm_add_epi32(sum, _mm_and_si128(alike, on));
        count = _mm_sub_epi32(count, on);
    }
    alignas(16) std::array<std::int32_t, 4> sums, counts;
    _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()), sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(counts.data()), count);
    agreement += sums[0] + sums[1] + sums[2] + sums[3];
    overlap += counts[0] + counts[1] + counts[2] + counts[3];
#else
    for (int i = a.grid_row_first[static_cast<std::size_t>(j)];
         i < a.grid_row_end[static_cast<std::size_t>(j)]; ++i) {
        const std::uint8_t va = row[i];
        if (va == kFlowGridUnknown) continue;
        const auto si = static_cast<std::size_t>(i);
        const float bx = place.column_c[si] + place.row_x, by = place.row_y - place.column_s[si];
        if (bx < 0 || by < 0) continue;
        const int bi = grid_cell(bx), bj = grid_cell(by);
        if (bi >= b.grid_width || bj >= b.grid_height) continue;
        const std::uint8_t vb = b.grid[static_cast<std::size_t>(bj * kFlowGridSide + bi)];
        if (vb == kFlowGridUnknown) continue;
        const int d = (vb - va - place.turn) & 127;
        agreement += 32 - (d < 64 ? d : 128 - d);
        ++overlap;
    }
#endif
}

FlowFit flow_fit(const PreparedElastic& a, const PreparedElastic& b, const Pairing& g)
{
    FlowFit fit;
    if (g.pairs < 2 || a.grid_width == 0 || b.grid_width == 0) return fit;
    float rc = 0, rs = 0;
    for (int k = 0; k < g.pairs; ++k) {
        const auto r = static_cast<std::size_t>(k);
        const float t =
            static_cast<float>(static_cast<Angle>(b.direction[g.order_c[r]] - a.direction[g.order_p[r]])) /
            kRadian;
        rc += std::cos(t);
        rs += std::sin(t);
    }
    const float rotation = std::atan2(rs, rc);
    const float c = std::cos(rotation), s = std::sin(rotation);
    float tx = 0, ty = 0;
    for (int k = 0; k < g.pairs; ++k) {
        const auto r = static_cast<std::size_t>(k);
        const auto p = g.order_p[r], q = g.order_c[r];
        tx += b.x[q] - (c * a.x[p] - s * a.y[p]);
        ty += b.y[q] - (s * a.x[p] + c * a.y[p]);
    }
    tx /= static_cast<float>(g.pairs);
    ty /= static_cast<float>(g.pairs);
    GridPlacement place;
    place.turn = static_cast<int>(std::lround(rotation / 3.14159265f * 128.0f));
    // Each column's turned x, once rather than per cell (whole blocks of four).
    for (int i = 0; i < (a.grid_width + 3) / 4 * 4; ++i) {
        const float x = static_cast<float>(i * kFlowGridCell + kFlowGridCell / 2);
        place.column_c[static_cast<std::size_t>(i)] = c * x;
        place.column_s[static_cast<std::size_t>(i)] = s * x;
    }
    int agreement = 0;  // in 1/32
    for (int j = 0; j < a.grid_height; ++j) {
        const float y = -static_cast<float>(j * kFlowGridCell + kFlowGridCell / 2);
        place.row_x = tx - s * y;
        place.row_y = -(c * y + ty);
        add_row_agreement(a, b, place, j, agreement, fit.overlap);
    }
    const float sum = static_cast<float>(agreement) / 32.0f;
    fit.evidence = sum - kFlowBase * static_cast<float>(fit.overlap);
    const auto known = [](const PreparedElastic& t, float x, float y) {
        if (x < 0 || y > 0) return false;
        const int i = grid_cell(x), j = grid_cell(-y);
        return i < t.grid_width && j < t.grid_height &&
               t.grid[static_cast<std::size_t>(j * kFlowGridSide + i)] != kFlowGridUnknown;
    };
    fit.probe_inside = 0;
    for (int k = 0; k < a.count; ++k) {
        const auto r = static_cast<std::size_t>(k);
        fit.probe_inside += known(b, c * a.x[r] - s * a.y[r] + tx, s * a.x[r] + c * a.y[r] + ty);
    }
    fit.candidate_inside = 0;
    for (int k = 0; k < b.count; ++k) {
        const auto r = static_cast<std::size_t>(k);
        const float x = b.x[r] - tx, y = b.y[r] - ty;
        fit.candidate_inside += known(a, c * x + s * y, -s * x + c * y);
    }
    return fit;
}

float growth_value(const PreparedElastic& a, const PreparedElastic& b, const Growth& g)
{
    // Beyond the links it grew along, a true pairing keeps the whole print's
    // geometry: every pair is checked against every other for distance and
    // turn, with tolerances that widen with distance as skin stretches.
    const int n = g.pairs;
    // Only the first n of each are written and read.
    std::array<float, kElasticCapacity> cosine, sine;
    std::array<Angle, kElasticCapacity> rotation;
    std::array<std::uint8_t, kElasticCapacity> agree;
    std::fill_n(agree.begin(), n, std::uint8_t{0});
    for (int k = 0; k < n; ++k) {
        const auto r = static_cast<std::size_t>(k);
        rotation[r] = static_cast<Angle>(b.direction[g.order_c[r]] - a.direction[g.order_p[r]]);
        const float radians = static_cast<float>(rotation[r]) / kRadian;
        cosine[r] = std::cos(radians);
        sine[r] = std::sin(radians);
    }
    for (int i = 0; i < n; ++i) {
        const auto si = static_cast<std::size_t>(i);
        const auto pi = g.order_p[si], ci = g.order_c[si];
        for (int j = i + 1; j < n; ++j) {
            const auto sj = static_cast<std::size_t>(j);
            if (angle_gap(rotation[si], rotation[sj]) > kPairTurnTolerance) continue;
            const auto pj = g.order_p[sj], cj = g.order_c[sj];
            const float px = a.x[pj] - a.x[pi], py = a.y[pj] - a.y[pi];
            const float cx = b.x[cj] - b.x[ci], cy = b.y[cj] - b.y[ci];
            const float ex = cosine[si] * px - sine[si] * py - cx;
            const float ey = sine[si] * px + cosine[si] * py - cy;
            const float reach2 = px * px + py * py;
            const float tolerance = kPairSlack + kPairStretch * std::sqrt(reach2);
            if (ex * ex + ey * ey > tolerance * tolerance) continue;
            agree[si] = static_cast<std::uint8_t>(std::min(agree[si] + 1, 255));
            agree[sj] = static_cast<std::uint8_t>(std::min(agree[sj] + 1, 255));
        }
    }
    float value = 0;
    for (int k = 0; k < n; ++k) {
        const auto r = static_cast<std::size_t>(k);
        const float shared = std::min(static_cast<float>(agree[r]), kFullAgreement) / kFullAgreement;
        const float quality = 0.5f + 0.5f * static_cast<float>(a.quality[g.order_p[r]]) *
                                         static_cast<float>(b.quality[g.order_c[r]]) / 10000.0f;
        // A pair whose surroundings flow differently is likely a chance one.
        const float f = flow_agreement(a, g.order_p[r], b, g.order_c[r]);
        const float flow = f == kUnknownFlow
                               ? kUnknownFlowWeight
                               : std::clamp((f - kFlowFloor) / (1.0f - 2.0f * kFlowFloor), 0.0f, 1.0f);
        value += shared * quality * flow;
    }
    // Against the minutiae the prints hold: many minutiae make chance pairings easier.
    const float held = std::sqrt(static_cast<float>(a.count) * static_cast<float>(b.count));
    return value * value / std::max(held, kFewestMinutiae);
}

// The ordered comparison; `pairs` (may be null) receives the best pairing.
float compare(const PreparedElastic& a, const PreparedElastic& b, std::vector<ElasticPair>* pairs)
{
    if (a.count < 2 || b.count < 2) return 0;
    Roots roots;
    find_roots(a, b, roots);
    // Storage for the largest templates; only the part these two use is cleared.
    Growth g;
    std::fill_n(g.probe_to.begin(), a.count, std::int16_t{-1});
    std::fill_n(g.candidate_to.begin(), b.count, std::int16_t{-1});
    // Roots already paired by an earlier growth would only grow the same pairing again.
    std::array<std::uint64_t, kElasticCapacity * kElasticCapacity / 64> tried;
    std::fill_n(tried.begin(), (a.count * b.count + 63) / 64, std::uint64_t{0});
    const auto slot = [&b](int p, int c) { return static_cast<std::size_t>(p * b.count + c); };
    float best = 0;
    Pairing kept;
    const float held =
        std::max(std::sqrt(static_cast<float>(a.count) * static_cast<float>(b.count)), kFewestMinutiae);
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
        // Each pair counts at most 1: a pairing too small to beat the best is not weighed.
        const auto most = static_cast<float>(g.pairs);
        if (most * most / held <= best) continue;
        const float value = growth_value(a, b, g);
        if (value > best) {
            best = value;
            kept.pairs = g.pairs;
            std::copy_n(g.order_p.begin(), g.pairs, kept.order_p.begin());
            std::copy_n(g.order_c.begin(), g.pairs, kept.order_c.begin());
        }
    }
    if (pairs) {
        pairs->clear();
        for (int k = 0; k < kept.pairs; ++k) {
            const auto rk = static_cast<std::size_t>(k);
            pairs->push_back({a.source[kept.order_p[rk]], b.source[kept.order_c[rk]]});
        }
    }
    const FlowFit fit = flow_fit(a, b, kept);
    if (fit.probe_inside >= 0) {
        // Judged against the minutiae the two prints have in common view, not all they hold.
        const float held = std::sqrt(static_cast<float>(a.count) * static_cast<float>(b.count));
        const float shared = std::sqrt(static_cast<float>(std::max(fit.probe_inside, kept.pairs)) *
                                       static_cast<float>(std::max(fit.candidate_inside, kept.pairs)));
        best *= std::max(held, kFewestMinutiae) / std::max(shared, kFewestMinutiae);
    }
    return std::max(0.0f, best + kFlowWeight * fit.evidence);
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

// The flow terms weigh in only when both prints carry their ridge flow.
ElasticEvidence evidence_of(const PreparedElastic& a, const PreparedElastic& b)
{
    return a.grid_width > 0 && b.grid_width > 0 ? ElasticEvidence::minutiae_and_flow
                                                : ElasticEvidence::minutiae_only;
}

}  // namespace

double elastic_raw_similarity(const PreparedElastic& probe, const PreparedElastic& candidate)
{
    return goes_first(probe, candidate) ? compare(probe, candidate, nullptr)
                                        : compare(candidate, probe, nullptr);
}

double elastic_score(const PreparedElastic& probe, const PreparedElastic& candidate)
{
    return elastic_score_of_similarity(elastic_raw_similarity(probe, candidate),
                                       evidence_of(probe, candidate));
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
    result.score = elastic_score_of_similarity(raw, evidence_of(probe, candidate));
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
