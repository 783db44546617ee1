/*
 * Thins a binary ridge picture to a skeleton one pixel wide and reads its minutiae. Thinning runs
 * Zhang–Suen subiterations, then repeatedly deletes pixels whose neighbours stay connected without
 * them. The crossing number counts the separate 8-connected groups among a pixel's set neighbours:
 * 1 marks a ridge ending and 3 or more a fork. read_minutiae prunes short spurs, then scans inside
 * the margin, giving endings a direction by tracing along the ridge and forks by tracing every
 * branch and bisecting the two closest. The tracing helpers share one visited buffer, and each
 * caller clears the pixels it marked before the next trace.
 */
#include "synth/skeleton.h"

#include <array>
#include <cmath>
#include <numbers>

namespace ridgewise::synth {

namespace {

// The 8 neighbours in ring order, starting at the top and going clockwise.
constexpr std::array<int, 8> kRingX = {0, 1, 1, 1, 0, -1, -1, -1};
// Even ring positions are edge neighbours (north, east, south, west) and odd ones diagonals;
// follow and neighbour_groups rely on this parity.
constexpr std::array<int, 8> kRingY = {-1, -1, 0, 1, 1, 1, 0, -1};

std::array<std::uint8_t, 8> ring(const BinaryImage& image, int x, int y)
{
    std::array<std::uint8_t, 8> values{};
    for (int i = 0; i < 8; ++i) values[i] = image.at(x + kRingX[i], y + kRingY[i]);
    return values;
}

// Labels the set neighbours by the 8-connected group they belong to (-1 for
// unset); returns the number of groups.
int neighbour_groups(const std::array<std::uint8_t, 8>& n, std::array<int, 8>& label)
{
    // Union–find over the eight ring positions.
    std::array<int, 8> parent{};
    for (int i = 0; i < 8; ++i) parent[i] = i;
    auto find = [&](int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (int i = 0; i < 8; ++i) {
        if (!n[i]) continue;
        const int next = (i + 1) % 8;
        // Ring neighbours next to each other in ring order always touch.
        if (n[next]) parent[find(next)] = find(i);
        // Edge neighbours two steps apart touch diagonally across a corner.
        const int after = (i + 2) % 8;
        // Only even positions are joined this way: diagonals two apart, such as northeast and
        // southeast, are two pixels apart and do not touch.
        if (i % 2 == 0 && n[after]) parent[find(after)] = find(i);
    }
    int groups = 0;
    std::array<int, 8> group_of_root{};
    group_of_root.fill(-1);
    for (int i = 0; i < 8; ++i) {
        label[i] = -1;
        if (!n[i]) continue;
        const int root = find(i);
        // Groups are numbered in order of their first ring position from the top, e.g. only north
        // and south set gives two groups, 0 and 1.
        if (group_of_root[root] < 0) group_of_root[root] = groups++;
        label[i] = group_of_root[root];
    }
    return groups;
}

void zhang_suen(BinaryImage& image)
{
    // Deletions are gathered and applied at the end of each subiteration, so every decision in it
    // sees the same picture.
    std::vector<std::size_t> doomed;
    bool changed = true;
    while (changed) {
        changed = false;
        for (int step = 0; step < 2; ++step) {
            doomed.clear();
            for (int y = 0; y < image.height; ++y) {
                for (int x = 0; x < image.width; ++x) {
                    if (!image.at(x, y)) continue;
                    const auto n = ring(image, x, y);
                    int count = 0;
                    int transitions = 0;
                    for (int i = 0; i < 8; ++i) {
                        count += n[i];
                        transitions += !n[i] && n[(i + 1) % 8];
                    }
                    // Endings (one neighbour) and crowded pixels are kept; a single unset-to-set
                    // transition means the neighbours form one run, so deleting the pixel does not
                    // split them.
                    if (count < 2 || count > 6 || transitions != 1) continue;
                    const bool north = n[0], east = n[2], south = n[4], west = n[6];
                    // The first subiteration deletes only when both products (north·east·south and
                    // east·south·west) are zero, peeling south-east borders; the second peels
                    // north-west borders.
                    const bool keep = step == 0 ? (north && east && south) || (east && south && west)
                                                : (north && east && west) || (north && south && west);
                    if (!keep) doomed.push_back(static_cast<std::size_t>(y) * image.width + x);
                }
            }
            for (const std::size_t i : doomed) image.pixels[i] = 0;
            // Thinning stops after a full pair of subiterations deletes nothing.
            changed = changed || !doomed.empty();
        }
    }
}

// Removes pixels whose neighbours stay connected without them (staircase
// corners), so that every ridge pixel has exactly two separate neighbours.
void remove_redundant_pixels(BinaryImage& image)
{
    bool changed = true;
    while (changed) {
        changed = false;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (!image.at(x, y)) continue;
                const auto n = ring(image, x, y);
                int count = 0;
                for (const auto v : n) count += v;
                std::array<int, 8> label{};
                // Deletion is immediate, so later pixels in the same scan see it; pixels with a
                // single neighbour are never deleted.
                if (count >= 2 && neighbour_groups(n, label) == 1) {
                    image.set(x, y, 0);
                    changed = true;
                }
            }
        }
    }
}

// x, y is the last pixel reached, steps the moves made, and path every pixel marked visited, the
// start included.
struct Trace {
    int x = 0;
    int y = 0;
    int steps = 0;
    bool reached_fork = false;
    bool reached_end = false;
    std::vector<std::pair<int, int>> path;
};

// Follows the skeleton from (x, y) for up to `max_steps`, never entering
// pixels of `visited` (which it extends).
Trace follow(const BinaryImage& skeleton, int x, int y, int max_steps, std::vector<std::uint8_t>& visited)
{
    Trace trace;
    trace.x = x;
    trace.y = y;
    auto index = [&](int px, int py) { return static_cast<std::size_t>(py) * skeleton.width + px; };
    visited[index(x, y)] = 1;
    trace.path.emplace_back(x, y);
    while (trace.steps < max_steps) {
        int next_x = -1;
        int next_y = -1;
        // Edge neighbours first: a diagonal step past a corner would skip a pixel.
        for (int pass = 0; pass < 2 && next_x < 0; ++pass) {
            for (int i = pass; i < 8; i += 2) {
                const int nx = trace.x + kRingX[i];
                const int ny = trace.y + kRingY[i];
                if (skeleton.at(nx, ny) && !visited[index(nx, ny)]) {
                    next_x = nx;
                    next_y = ny;
                    break;
                }
            }
        }
        // With no unvisited ridge neighbour left, the trace has come to an end.
        if (next_x < 0) {
            trace.reached_end = true;
            break;
        }
        trace.x = next_x;
        trace.y = next_y;
        ++trace.steps;
        visited[index(next_x, next_y)] = 1;
        trace.path.emplace_back(next_x, next_y);
        // The fork pixel is entered, marked and added to the path before stopping; if max_steps
        // runs out first, both flags stay false.
        if (crossing_number(skeleton, next_x, next_y) >= 3) {
            trace.reached_fork = true;
            break;
        }
    }
    return trace;
}

double angle_towards(int from_x, int from_y, int to_x, int to_y)
{
    // atan2(dx, -dy) gives 0 for straight up and pi/2 for the right, turning clockwise because
    // rows grow downward, e.g. a step to (x + 1, y) gives pi/2.
    double angle = std::atan2(static_cast<double>(to_x - from_x), static_cast<double>(from_y - to_y));
    return angle < 0.0 ? angle + 2.0 * std::numbers::pi : angle;
}

double angle_gap(double a, double b)
{
    // remainder brings the difference into [-pi, pi], so the result is 0..pi however the angles
    // wrap.
    return std::fabs(std::remainder(a - b, 2.0 * std::numbers::pi));
}

constexpr int kDirectionTrace = 10;
constexpr double kForkMergeDistance = 4.0;

void forget(std::vector<std::uint8_t>& visited, const BinaryImage& skeleton, const Trace& trace)
{
    // Clearing the trace's own pixels leaves the buffer as it was before follow.
    for (const auto& [px, py] : trace.path) visited[static_cast<std::size_t>(py) * skeleton.width + px] = 0;
}

// Along the ridge, away from its end; false for a lone pixel.
bool ending_direction(const BinaryImage& skeleton, int x, int y, std::vector<std::uint8_t>& visited,
                      double& angle)
{
    // The angle points from the ending to where the trace stopped, at most 10 steps along.
    const Trace t = follow(skeleton, x, y, kDirectionTrace, visited);
    forget(visited, skeleton, t);
    angle = angle_towards(x, y, t.x, t.y);
    return t.steps > 0;
}

// Each branch is traced a short way; the two closest in angle enclose the
// valley that ends at the fork, and the direction runs between them.
double fork_direction(const BinaryImage& skeleton, int x, int y, std::vector<std::uint8_t>& visited)
{
    const auto n = ring(skeleton, x, y);
    std::array<int, 8> label{};
    const int groups = neighbour_groups(n, label);
    // Marking the fork and all its set neighbours keeps each branch trace from passing back
    // through the fork into another branch.
    Trace around;  // the fork and its neighbours, kept out of every branch
    around.path.emplace_back(x, y);
    for (int i = 0; i < 8; ++i) {
        if (n[i]) around.path.emplace_back(x + kRingX[i], y + kRingY[i]);
    }
    for (const auto& [px, py] : around.path) visited[static_cast<std::size_t>(py) * skeleton.width + px] = 1;

    std::vector<double> angles;
    std::vector<Trace> branches;
    for (int group = 0; group < groups; ++group) {
        int start = -1;  // an edge neighbour of the group if it has one
        for (int i = 0; i < 8; ++i) {
            // The first member of the group is taken, replaced by its first even position when the
            // first is a diagonal.
            if (label[i] == group && (start < 0 || (i % 2 == 0 && start % 2 == 1))) start = i;
        }
        branches.push_back(follow(skeleton, x + kRingX[start], y + kRingY[start], kDirectionTrace, visited));
        angles.push_back(angle_towards(x, y, branches.back().x, branches.back().y));
    }
    for (const Trace& t : branches) forget(visited, skeleton, t);
    forget(visited, skeleton, around);

    // fork_direction is reached only with three or more groups, so at least two angles exist.
    std::size_t best_i = 0;
    std::size_t best_j = 1;
    for (std::size_t i = 0; i < angles.size(); ++i) {
        for (std::size_t j = i + 1; j < angles.size(); ++j) {
            if (angle_gap(angles[i], angles[j]) < angle_gap(angles[best_i], angles[best_j])) {
                best_i = i;
                best_j = j;
            }
        }
    }
    // Averaging unit vectors handles the wrap: 350 and 10 degrees give 0, not 180.
    const double mean = std::atan2(std::sin(angles[best_i]) + std::sin(angles[best_j]),
                                   std::cos(angles[best_i]) + std::cos(angles[best_j]));
    return mean < 0.0 ? mean + 2.0 * std::numbers::pi : mean;
}

// Thinning leaves a fork as a small cluster of branch pixels: the first one stands for all.
bool near_fork(const std::vector<SynthMinutia>& minutiae, int x, int y)
{
    for (const SynthMinutia& m : minutiae) {
        // Only forks already recorded, which come earlier in raster order, absorb a new fork
        // within 4 pixels; endings are never merged.
        if (m.type == 0 && std::hypot(m.x - x, m.y - y) <= kForkMergeDistance) return true;
    }
    return false;
}

// Cuts short spurs and short isolated pieces; true when something was cut.
bool prune_once(BinaryImage& skeleton, int min_branch)
{
    bool cut = false;
    std::vector<std::uint8_t> visited(skeleton.pixels.size());
    for (int y = 0; y < skeleton.height; ++y) {
        for (int x = 0; x < skeleton.width; ++x) {
            // Pruning starts only from endings.
            if (!skeleton.at(x, y) || crossing_number(skeleton, x, y) != 1) continue;
            const Trace t = follow(skeleton, x, y, min_branch, visited);
            forget(visited, skeleton, t);
            // A trace that ran the full min_branch steps without ending or forking belongs to a
            // long branch and is kept.
            if (!t.reached_fork && !t.reached_end) continue;
            // Leave the fork pixel itself: it belongs to the ridge the spur hangs on.
            const std::size_t keep = t.reached_fork ? 1 : 0;
            for (std::size_t i = 0; i + keep < t.path.size(); ++i)
                skeleton.set(t.path[i].first, t.path[i].second, 0);
            cut = true;
        }
    }
    return cut;
}

}  // namespace

int direction_steps(double angle)
{
    // Radians become 32 steps of pi/16, rounded and wrapped: 6.2 rad is 31.58, which rounds to 32,
    // so 0.
    const int steps = static_cast<int>(std::lround(angle / (std::numbers::pi / 16.0)));
    return ((steps % 32) + 32) % 32;
}

// Counts separate neighbour groups rather than ring transitions.
int crossing_number(const BinaryImage& skeleton, int x, int y)
{
    std::array<int, 8> label{};
    return neighbour_groups(ring(skeleton, x, y), label);
}

BinaryImage thin_ridges(const BinaryImage& ridges)
{
    // Works on a copy; the input picture is unchanged.
    BinaryImage skeleton = ridges;
    zhang_suen(skeleton);
    remove_redundant_pixels(skeleton);
    return skeleton;
}

std::vector<SynthMinutia> read_minutiae(BinaryImage& skeleton, int min_branch, int margin)
{
    // Cutting a spur can expose another, so pruning repeats for up to four rounds, stopping early
    // once nothing is cut, with staircase pixels removed again after each cut.
    for (int round = 0; round < 4 && prune_once(skeleton, min_branch); ++round)
        remove_redundant_pixels(skeleton);

    std::vector<SynthMinutia> minutiae;
    std::vector<std::uint8_t> visited(skeleton.pixels.size());
    for (int y = margin; y < skeleton.height - margin; ++y) {
        for (int x = margin; x < skeleton.width - margin; ++x) {
            if (!skeleton.at(x, y)) continue;
            const int groups = crossing_number(skeleton, x, y);
            // Two groups is the middle of a ridge and gives no minutia.
            if (groups == 1) {
                double angle = 0.0;
                // Type 1 marks an ending and type 0 a fork; directions are in radians.
                if (ending_direction(skeleton, x, y, visited, angle))
                    minutiae.push_back({double(x), double(y), angle, 1});
            } else if (groups >= 3 && !near_fork(minutiae, x, y)) {
                minutiae.push_back({double(x), double(y), fork_direction(skeleton, x, y, visited), 0});
            }
        }
    }
    return minutiae;
}

}  // namespace ridgewise::synth
