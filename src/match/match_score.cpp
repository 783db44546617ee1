/*
 * Holds the last matching stages. find_anchor_couple picks two top pairs that agree in distance
 * and rotation. collect_aligned_pairs describes every entry of each template by its distance and
 * turn to those two anchors, and keeps the pairs that agree on both and share a similar neighbour.
 * count_groups walks the aligned pairs in order and accepts as a group seed each one that enough
 * others agree with. After the first seed, agreement also needs a similar angle towards the
 * previous seed, which SeedAngles caches per seed. match_templates chains the stages and returns
 * the group count.
 */
#include "match/match_score.h"

#include <algorithm>
#include <cstdlib>

#include "detect/geometry.h"

namespace ridgewise {
namespace {

// The couple's two tested minutiae must lie as far apart as the two enrolled ones, within 6
// inclusive.
constexpr int kMaxAnchorDistanceDifference = 6;
// Only the first 5 top pairs can be the first member of a couple.
constexpr int kAnchorFirstRows = 5;
constexpr int kMaxAlignedDistanceDifference = 8;
constexpr int kMaxAlignedNeighbourDistanceDifference = 7;
constexpr int kMaxGroupDistanceDifference = 6;
constexpr int kMaxGroupAngleDifference = 8;
// The first seed needs 6 supporters; every later seed needs 5.
constexpr int kFirstGroupSupport = 6;
constexpr int kLaterGroupSupport = 5;
constexpr int kMinimumAlignedPairs = 6;
// Multiplies the result of line_angle to express it in degrees.
constexpr double kDegreesPerRadian = 57.2958;

// Enrolled neighbour slots tried for each tested neighbour slot: [first, last].
constexpr std::array<std::array<int, 2>, kNeighbourCount> kNeighbourWindows = {
    {{0, 3}, {0, 3}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {3, 7}, {3, 7}}};

// Inclusive: a difference equal to the limit passes.
bool within(int difference, int limit)
{
    return std::abs(difference) <= limit;
}

// Stops at the first neighbour combination that agrees. Tested slot a is tried only against
// enrolled slots near its own rank; for example, slot 5 tries slots 3..7, and slot 0 tries 0..3.
bool shares_a_neighbour(const PreparedEntry& t, const PreparedEntry& e, int rotation)
{
    for (std::size_t a = 0; a < kNeighbourCount; ++a) {
        for (int b = kNeighbourWindows[a][0]; b <= kNeighbourWindows[a][1]; ++b) {
            const auto slot = static_cast<std::size_t>(b);
            if (std::abs(
                    minutia_direction_difference(t.neighbour_directions[a], e.neighbour_directions[slot]) -
                    rotation) < 2 &&
                std::abs(t.neighbour_turns[a] - e.neighbour_turns[slot]) < 2 &&
                within(t.neighbour_distances[a] - e.neighbour_distances[slot],
                       kMaxAlignedNeighbourDistanceDifference))
                return true;
        }
    }
    return false;
}

// How each entry of one template lies relative to the two anchor minutiae.
struct AnchorView {
    // Each array is indexed by entry index and filled for the first store.count entries only.
    std::array<int, kTemplateCapacity> first_distance;
    std::array<int, kTemplateCapacity> first_turn;
    std::array<int, kTemplateCapacity> second_distance;
    std::array<int, kTemplateCapacity> second_turn;
};

// The second anchor's values are measured from the entry to the anchor, the reverse of the first
// anchor's. Both templates go through this same function, so their views stay comparable.
void view_from_anchors(const PreparedTemplate& store, int first, int second, AnchorView& view)
{
    const PreparedEntry& a = store[first];
    const PreparedEntry& b = store[second];
    for (int i = 0; i < store.count; ++i) {
        const PreparedEntry& entry = store[i];
        const auto slot = static_cast<std::size_t>(i);
        view.first_distance[slot] = entry_distance(a.x, a.y, entry.x, entry.y);
        view.first_turn[slot] = minutia_direction_difference(a.direction, entry.direction);
        view.second_distance[slot] = entry_distance(entry.x, entry.y, b.x, b.y);
        view.second_turn[slot] = minutia_direction_difference(entry.direction, b.direction);
    }
}

// Angles in degrees of the lines from each entry to the previous seed, computed
// on first use after the seed changes.
class SeedAngles {
  public:
    explicit SeedAngles(const PreparedTemplate& store) : store_(store) {}

    // Must be called before the first degrees_to_seed. computed_in_ starts at 0, the same as the
    // initial generation, so every slot would otherwise count as already computed.
    void set_seed(int seed)
    {
        seed_ = seed;
        // Raising the generation invalidates every cached angle at once, without clearing the
        // arrays.
        ++generation_;
    }

    double degrees_to_seed(int i)
    {
        const auto slot = static_cast<std::size_t>(i);
        if (computed_in_[slot] != generation_) {
            const PreparedEntry& from = store_[i];
            const PreparedEntry& to = store_[seed_];
            degrees_[slot] = kDegreesPerRadian * line_angle(from.x, from.y, to.x, to.y);
            computed_in_[slot] = generation_;
        }
        return degrees_[slot];
    }

  private:
    const PreparedTemplate& store_;
    int seed_ = 0;
    int generation_ = 0;
    std::array<int, kTemplateCapacity> computed_in_{};
    std::array<double, kTemplateCapacity> degrees_;
};

// The cast truncates towards zero before abs. For example, 10.7 and 3.2 degrees give 7.5, which
// becomes 7.
int truncated_angle_between(SeedAngles& angles, int g, int k)
{
    return std::abs(static_cast<int>(angles.degrees_to_seed(g) - angles.degrees_to_seed(k)));
}

}  // namespace

bool find_anchor_couple(const PreparedTemplate& tested, const PreparedTemplate& enrolled, const TopPairs& top,
                        AnchorCouple& anchor)
{
    // The first member comes from the first 5 top pairs; the second may be any later top pair.
    for (int i = 0; i < std::min(kAnchorFirstRows, top.count); ++i) {
        const MatchedPair& row_i = top.pairs[static_cast<std::size_t>(i)];
        const PreparedEntry& ti = tested[row_i.tested];
        const PreparedEntry& ei = enrolled[row_i.enrolled];
        const int rotation_i = minutia_direction_difference(ti.direction, ei.direction);
        for (int j = i + 1; j < top.count; ++j) {
            const MatchedPair& row_j = top.pairs[static_cast<std::size_t>(j)];
            const PreparedEntry& tj = tested[row_j.tested];
            const PreparedEntry& ej = enrolled[row_j.enrolled];
            // Compares the distance between the two tested minutiae with the distance between the
            // two enrolled ones.
            const int distance_difference =
                entry_distance(tj.x, tj.y, ti.x, ti.y) - entry_distance(ej.x, ej.y, ei.x, ei.y);
            const int rotation_j = minutia_direction_difference(tj.direction, ej.direction);
            if (within(distance_difference, kMaxAnchorDistanceDifference) &&
                std::abs(rotation_j - rotation_i) < 2) {
                // The couple keeps the first pair's rotation, which collect_aligned_pairs then
                // tests every pair against.
                anchor = {row_i, row_j, rotation_i};
                return true;
            }
        }
    }
    return false;
}

void collect_aligned_pairs(const PreparedTemplate& tested, const PreparedTemplate& enrolled,
                           const AnchorCouple& anchor, AlignedList& aligned)
{
    AnchorView t_view;
    AnchorView e_view;
    view_from_anchors(tested, anchor.first.tested, anchor.second.tested, t_view);
    view_from_anchors(enrolled, anchor.first.enrolled, anchor.second.enrolled, e_view);

    // Cleared first, so a reused list holds only this couple's pairs.
    aligned.count = 0;
    for (int t = 0; t < tested.count; ++t) {
        const auto ts = static_cast<std::size_t>(t);
        const int t_first = t_view.first_distance[ts];
        const int t_second = t_view.second_distance[ts];
        // Tests that fail for every enrolled partner.
        if (t_first == 0 || t_second == 0) continue;
        const PreparedEntry& t_entry = tested[t];
        for (int e = 0; e < enrolled.count; ++e) {
            const auto es = static_cast<std::size_t>(e);
            const int e_first = e_view.first_distance[es];
            // The cheap precomputed view tests run first; the neighbour search at the end is the
            // costliest.
            if (e_first == 0 || !within(t_first - e_first, kMaxAlignedDistanceDifference)) continue;
            if (std::abs(t_view.first_turn[ts] - e_view.first_turn[es]) >= 2) continue;
            const PreparedEntry& e_entry = enrolled[e];
            // The pair's own rotation must match the anchor rotation within 1.
            if (std::abs(minutia_direction_difference(t_entry.direction, e_entry.direction) -
                         anchor.rotation) >= 2)
                continue;
            const int e_second = e_view.second_distance[es];
            if (e_second == 0 || !within(t_second - e_second, kMaxAlignedDistanceDifference)) continue;
            if (std::abs(t_view.second_turn[ts] - e_view.second_turn[es]) >= 2) continue;
            if (!shares_a_neighbour(t_entry, e_entry, anchor.rotation)) continue;
            aligned.pairs[static_cast<std::size_t>(aligned.count++)] = {t, e};
            // Once 800 pairs are found, later tested entries are not examined at all.
            if (aligned.count == kAlignedCapacity) return;
        }
    }
}

int count_groups(const PreparedTemplate& tested, const PreparedTemplate& enrolled, const AlignedList& aligned)
{
    return count_groups(tested, enrolled, aligned, nullptr);
}

int count_groups(const PreparedTemplate& tested, const PreparedTemplate& enrolled, const AlignedList& aligned,
                 AlignedList* seeds)
{
    // seeds is cleared even when the count returns early, so it never keeps an earlier match's
    // seeds.
    if (seeds) seeds->count = 0;
    const int n = aligned.count;
    // With fewer than 6 aligned pairs, no seed could reach the 6 supporters the first group needs.
    if (n < kMinimumAlignedPairs) return 0;
    SeedAngles t_angles(tested);
    SeedAngles e_angles(enrolled);
    bool has_previous = false;
    int groups = 0;
    for (int g = 0; g < n; ++g) {
        const MatchedPair& seed = aligned.pairs[static_cast<std::size_t>(g)];
        const PreparedEntry& gt = tested[seed.tested];
        const PreparedEntry& ge = enrolled[seed.enrolled];
        // Each aligned pair is tried as a seed exactly once, in list order, so groups never
        // exceeds n.
        const int needed = has_previous ? kLaterGroupSupport : kFirstGroupSupport;
        int support = 0;
        // Support only decides acceptance, so counting stops once it suffices.
        for (int k = 0; k < n && support < needed; ++k) {
            if (k == g) continue;
            const MatchedPair& other = aligned.pairs[static_cast<std::size_t>(k)];
            const PreparedEntry& kt = tested[other.tested];
            const PreparedEntry& ke = enrolled[other.enrolled];
            if (std::abs(minutia_direction_difference(gt.direction, kt.direction) -
                         minutia_direction_difference(ge.direction, ke.direction)) >= 2)
                continue;
            if (!within(entry_distance(gt.x, gt.y, kt.x, kt.y) - entry_distance(ge.x, ge.y, ke.x, ke.y),
                        kMaxGroupDistanceDifference))
                continue;
            if (has_previous) {
                // Compares the angle at which the seed and the supporter see the previous seed in
                // each template; the two angles must agree within 8 degrees.
                const int t_angle = truncated_angle_between(t_angles, seed.tested, other.tested);
                const int e_angle = truncated_angle_between(e_angles, seed.enrolled, other.enrolled);
                if (!within(e_angle - t_angle, kMaxGroupAngleDifference)) continue;
            }
            ++support;
        }
        if (support >= needed) {
            if (seeds) seeds->pairs[static_cast<std::size_t>(seeds->count++)] = seed;
            ++groups;
            has_previous = true;
            // The accepted seed becomes the reference for the angle test on every later candidate.
            t_angles.set_seed(seed.tested);
            e_angles.set_seed(seed.enrolled);
        }
    }
    return groups;
}

int match_templates(const PreparedTemplate& tested, const PreparedTemplate& enrolled)
{
    CandidateList candidates;
    collect_candidate_pairs(tested, enrolled, candidates);
    TopPairs top;
    rank_by_support(tested, enrolled, candidates, top);
    AnchorCouple anchor{};
    // A score of 0 when no couple agrees.
    if (!find_anchor_couple(tested, enrolled, top, anchor)) return 0;
    AlignedList aligned;
    collect_aligned_pairs(tested, enrolled, anchor, aligned);
    return count_groups(tested, enrolled, aligned);
}

int match_templates(const NeighbourTemplate& tested, const NeighbourTemplate& enrolled)
{
    PreparedTemplate prepared_tested;
    PreparedTemplate prepared_enrolled;
    // The tested template is checked first; the enrolled one is not prepared if the tested one
    // fails.
    if (prepare_template(tested, prepared_tested) != 0) return kInvalidTemplate;
    if (prepare_template(enrolled, prepared_enrolled) != 0) return kInvalidTemplate;
    return match_templates(prepared_tested, prepared_enrolled);
}

}  // namespace ridgewise
