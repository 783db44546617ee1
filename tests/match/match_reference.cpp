/*
 * A direct, loop-by-loop reference for the neighbour matcher. Tests compare the real matcher with
 * it stage by stage. Candidates come from all same-type minutia pairs and are weighed by matching
 * neighbour combinations. The first 50 are ranked by mutual support into at most 15 top pairs, and
 * an anchor couple is sought among these. Every minutia pair is then aligned against that anchor,
 * and the aligned pairs are counted into groups, which give the score. reference_match keeps each
 * stage's output in a ReferenceRun and stops after the anchor search when none is found.
 */
#include "match_reference.h"

#include <cmath>
#include <cstdlib>

#include "detect/geometry.h"

namespace ridgewise::testing {
namespace {

using Store = NeighbourTemplate;

// Unchecked lookup; i must be a valid index into entries.
const TemplateEntry& at(const Store& s, int i)
{
    return s.entries[static_cast<std::size_t>(i)];
}
// Difference of two minutia directions on the 32-step circle.
int dir_diff(int a, int b)
{
    return direction_difference(a, b, 32);
}
// Euclidean distance truncated toward zero, e.g. 39999.7 becomes 39999.
int distance(const TemplateEntry& p, const TemplateEntry& q)
{
    return static_cast<int>(std::trunc(distance_between(p.x, p.y, q.x, q.y)));
}

// Sums steps that switch on as dd shrinks: 1 at dd 8, 22 at dd 2, 29 at dd 0 and 1. Values above 8
// also give 1, but callers drop dd > 8 first.
int plain_neighbour_weight(int dd)
{
    return 1 + (dd <= 7) * 1 + (dd <= 6) * 2 + (dd <= 5) * 3 + (dd <= 4) * 4 + (dd <= 3) * 5 + (dd <= 2) * 6 +
           (dd <= 1) * 7;
}

// 21 for dd up to 3, then 15, 10, 6 and 3, down to 1 at dd 8.
int plain_support_weight(int dd)
{
    return 1 + (dd <= 7) * 2 + (dd <= 6) * 3 + (dd <= 5) * 4 + (dd <= 4) * 5 + (dd <= 3) * 6;
}

// Every same-type pair (t, e) tries all 8 by 8 neighbour-slot combinations. A combination counts
// when ridge counts differ by under 3, neighbour distances by at most 8, and relative directions
// by under 2. The neighbour types must also be equal, and the centre and neighbour rotations must
// agree within 2. A pair with at least 4 counting combinations becomes a candidate, weighed by the
// summed neighbour weights.
std::vector<CandidatePair> candidates_of(const Store& T, const Store& E)
{
    std::vector<CandidatePair> found;
    for (int t = 0; t < T.count; ++t) {
        for (int e = 0; e < E.count; ++e) {
            if (at(T, t).type != at(E, e).type) continue;
            int matches = 0;
            double weight = 0;
            for (int a = 0; a < 8; ++a) {
                for (int b = 0; b < 8; ++b) {
                    const int tn = at(T, t).neighbours[static_cast<std::size_t>(a)];
                    const int en = at(E, e).neighbours[static_cast<std::size_t>(b)];
                    if (std::abs(at(T, t).ridge_counts[static_cast<std::size_t>(a)] -
                                 at(E, e).ridge_counts[static_cast<std::size_t>(b)]) >= 3)
                        continue;
                    const int dd = std::abs(distance(at(T, t), at(T, tn)) - distance(at(E, e), at(E, en)));
                    if (dd > 8) continue;
                    if (std::abs(dir_diff(at(T, t).direction, at(T, tn).direction) -
                                 dir_diff(at(E, e).direction, at(E, en).direction)) >= 2)
                        continue;
                    if (at(T, tn).type != at(E, en).type) continue;
                    if (std::abs(dir_diff(at(T, t).direction, at(E, e).direction) -
                                 dir_diff(at(T, tn).direction, at(E, en).direction)) >= 2)
                        continue;
                    ++matches;
                    weight += plain_neighbour_weight(dd);
                }
            }
            if (matches >= 4) found.push_back({t, e, static_cast<int>(weight)});
        }
    }
    // Candidates are reordered by falling weight; sort_descending_by_key permutes the index list
    // together with the keys.
    std::vector<double> keys;
    std::vector<int> order;
    for (std::size_t i = 0; i < found.size(); ++i) {
        keys.push_back(found[i].weight);
        order.push_back(static_cast<int>(i));
    }
    sort_descending_by_key(keys, order);
    std::vector<CandidatePair> sorted;
    for (int i : order) sorted.push_back(found[static_cast<std::size_t>(i)]);
    return sorted;
}

// Only the first 50 candidates receive support, but support is drawn from every candidate. A
// candidate sharing a tested or enrolled minutia with the row lends nothing. The others lend a
// support weight when relative directions agree within 2 and distances within 8. At most 15 rows
// are returned, in order of falling support.
std::vector<MatchedPair> top_of(const Store& T, const Store& E, const std::vector<CandidatePair>& c)
{
    const int n = static_cast<int>(c.size());
    const int rows = std::min(n, 50);
    std::vector<double> support(static_cast<std::size_t>(rows), 0.0);
    std::vector<int> order;
    for (int k = 0; k < rows; ++k) {
        order.push_back(k);
        const int ct = c[static_cast<std::size_t>(k)].tested, ce = c[static_cast<std::size_t>(k)].enrolled;
        for (int m = 0; m < n; ++m) {
            if (m == k) continue;
            const int ot = c[static_cast<std::size_t>(m)].tested,
                      oe = c[static_cast<std::size_t>(m)].enrolled;
            if (ot == ct || oe == ce) continue;
            if (std::abs(dir_diff(at(T, ct).direction, at(T, ot).direction) -
                         dir_diff(at(E, ce).direction, at(E, oe).direction)) >= 2)
                continue;
            const int dd = std::abs(distance(at(T, ct), at(T, ot)) - distance(at(E, ce), at(E, oe)));
            if (dd > 8) continue;
            support[static_cast<std::size_t>(k)] += plain_support_weight(dd);
        }
    }
    sort_descending_by_key(support, order);
    std::vector<MatchedPair> top;
    for (int r = 0; r < std::min(rows, 15); ++r) {
        const CandidatePair& p = c[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])];
        top.push_back({p.tested, p.enrolled});
    }
    return top;
}

// Tries first pairs from the top five and second pairs from the top 15, in row order, and returns
// the first couple consistent in distance (within 6) and rotation (under 2). The couple's rotation
// is that of its first pair. Rows that top lacks are skipped.
std::optional<AnchorCouple> anchor_of(const Store& T, const Store& E, const std::vector<MatchedPair>& top)
{
    const int rows = static_cast<int>(top.size());
    for (int i = 0; i <= 4; ++i) {
        for (int j = i + 1; j <= 14; ++j) {
            if (i >= rows || j >= rows) continue;
            const MatchedPair pi = top[static_cast<std::size_t>(i)], pj = top[static_cast<std::size_t>(j)];
            const int d = std::abs(distance(at(T, pj.tested), at(T, pi.tested)) -
                                   distance(at(E, pj.enrolled), at(E, pi.enrolled)));
            const int r = std::abs(dir_diff(at(T, pj.tested).direction, at(E, pj.enrolled).direction) -
                                   dir_diff(at(T, pi.tested).direction, at(E, pi.enrolled).direction));
            if (d <= 6 && r < 2)
                return AnchorCouple{pi, pj,
                                    dir_diff(at(T, pi.tested).direction, at(E, pi.enrolled).direction)};
        }
    }
    return std::nullopt;
}

// Tested slot a may pair only with nearby enrolled slots: slot 0 with 0 to 3, slot 4 with 2 to 6,
// slot 7 with 3 to 7. a must be 0 to 7.
bool in_window(int a, int b)
{
    static const std::vector<std::vector<int>> windows = {{0, 1, 2, 3},    {0, 1, 2, 3},    {0, 1, 2, 3, 4},
                                                          {1, 2, 3, 4, 5}, {2, 3, 4, 5, 6}, {3, 4, 5, 6, 7},
                                                          {3, 4, 5, 6, 7}, {3, 4, 5, 6, 7}};
    for (int w : windows[static_cast<std::size_t>(a)])
        if (w == b) return true;
    return false;
}

// A pair (t, e) is aligned when it agrees with both anchor pairs in distance (within 8) and
// relative direction (under 2), and its own rotation is within 2 of the anchor's. At least one
// windowed neighbour combination must also agree in rotation, relative direction and distance
// (within 7).
std::vector<MatchedPair> aligned_of(const Store& T, const Store& E, const AnchorCouple& anchor)
{
    const TemplateEntry& At = at(T, anchor.first.tested);
    const TemplateEntry& Ae = at(E, anchor.first.enrolled);
    const TemplateEntry& Bt = at(T, anchor.second.tested);
    const TemplateEntry& Be = at(E, anchor.second.enrolled);
    const int rotation = anchor.rotation;
    std::vector<MatchedPair> aligned;
    for (int t = 0; t < T.count; ++t) {
        for (int e = 0; e < E.count; ++e) {
            const TemplateEntry& ti = at(T, t);
            const TemplateEntry& ei = at(E, e);
            const int dAT = distance(At, ti), dAE = distance(Ae, ei);
            // A zero distance excludes any minutia lying on the first anchor's position, the
            // anchor itself included.
            if (dAT == 0 || dAE == 0 || std::abs(dAT - dAE) > 8) continue;
            if (std::abs(dir_diff(At.direction, ti.direction) - dir_diff(Ae.direction, ei.direction)) >= 2)
                continue;
            if (std::abs(dir_diff(ti.direction, ei.direction) - rotation) >= 2) continue;
            const int dBT = distance(ti, Bt), dBE = distance(ei, Be);
            if (dBT == 0 || dBE == 0 || std::abs(dBT - dBE) > 8) continue;
            if (std::abs(dir_diff(ti.direction, Bt.direction) - dir_diff(ei.direction, Be.direction)) >= 2)
                continue;
            bool neighbour = false;
            for (int a = 0; a < 8 && !neighbour; ++a) {
                for (int b = 0; b < 8 && !neighbour; ++b) {
                    if (!in_window(a, b)) continue;
                    const TemplateEntry& tn = at(T, ti.neighbours[static_cast<std::size_t>(a)]);
                    const TemplateEntry& en = at(E, ei.neighbours[static_cast<std::size_t>(b)]);
                    neighbour = std::abs(dir_diff(tn.direction, en.direction) - rotation) < 2 &&
                                std::abs(dir_diff(ti.direction, tn.direction) -
                                         dir_diff(ei.direction, en.direction)) < 2 &&
                                std::abs(distance(ti, tn) - distance(ei, en)) <= 7;
                }
            }
            if (!neighbour) continue;
            // Past 800 pairs the scan goes on but stores nothing more.
            if (aligned.size() < 800) aligned.push_back({t, e});
        }
    }
    return aligned;
}

// Fewer than 6 aligned pairs score 0. Pairs are walked in order, and pt/pe hold the seed of the
// last group, with 10000 meaning none yet. Support comes from other pairs that agree in relative
// direction (under 2) and distance (within 6). Once a seed exists, the angle toward the seed must
// also match within 8 degrees. A pair becomes a new seed when its support reaches 6 for the first
// group, or 5 after that.
int groups_of(const Store& T, const Store& E, const std::vector<MatchedPair>& P)
{
    const int n = static_cast<int>(P.size());
    if (n < 6) return 0;
    int pt = 10000, pe = 10000;
    int groups = 0;
    for (int g = 0; g < n; ++g) {
        const int gt = P[static_cast<std::size_t>(g)].tested, ge = P[static_cast<std::size_t>(g)].enrolled;
        int support = 0;
        for (int k = 0; k < n; ++k) {
            if (k == g) continue;
            const int kt = P[static_cast<std::size_t>(k)].tested,
                      ke = P[static_cast<std::size_t>(k)].enrolled;
            if (std::abs(dir_diff(at(T, gt).direction, at(T, kt).direction) -
                         dir_diff(at(E, ge).direction, at(E, ke).direction)) >= 2)
                continue;
            if (std::abs(distance(at(T, gt), at(T, kt)) - distance(at(E, ge), at(E, ke))) > 6) continue;
            if (pt == 10000) {
                ++support;
                continue;
            }
            const auto angle = [](const TemplateEntry& p, const TemplateEntry& q) {
                // 57.2958 is 180 / pi, which turns line_angle's result into degrees.
                return 57.2958 * line_angle(p.x, p.y, q.x, q.y);
            };
            const int aT = std::abs(
                static_cast<int>(std::trunc(angle(at(T, gt), at(T, pt)) - angle(at(T, kt), at(T, pt)))));
            const int aE = std::abs(
                static_cast<int>(std::trunc(angle(at(E, ge), at(E, pe)) - angle(at(E, ke), at(E, pe)))));
            if (std::abs(aE - aT) <= 8) ++support;
        }
        // Each qualifying pair counts one group and becomes the seed for the angle checks of the
        // pairs after it.
        if ((pt == 10000 && support >= 6) || (pt != 10000 && support >= 5)) {
            ++groups;
            pt = gt;
            pe = ge;
        }
    }
    return groups;
}

}  // namespace

// all_candidates keeps the full list, while the later stages see at most 800. Without an anchor,
// aligned and score keep their defaults.
ReferenceRun reference_match(const NeighbourTemplate& tested, const NeighbourTemplate& enrolled)
{
    ReferenceRun run;
    run.all_candidates = candidates_of(tested, enrolled);
    run.candidates = run.all_candidates;
    if (run.candidates.size() > 800) run.candidates.resize(800);
    run.top = top_of(tested, enrolled, run.candidates);
    run.anchor = anchor_of(tested, enrolled, run.top);
    if (!run.anchor) return run;
    run.aligned = aligned_of(tested, enrolled, *run.anchor);
    run.score = groups_of(tested, enrolled, run.aligned);
    return run;
}

}  // namespace ridgewise::testing
