/*
 * Cleans a block direction map and its low-flow map in separate steps: a morphological closing of
 * the low-flow map, repeated removal of directions that disagree with their eight neighbours,
 * in-place smoothing, filling of holes from the nearest valid blocks along the four axes, and
 * writing a value into the outermost ring of blocks. All maps are row-major, mw blocks wide and mh
 * high, with -1 marking a block without direction. Both the consistency test and smoothing rest on
 * neighbour_average_direction, which averages the table's cos and sin entries for the neighbours'
 * direction numbers. Removal keeps one StaleBlocks record across all its passes so that only
 * blocks near a removal are tested again.
 */
#include "detect/refine_directions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <algorithm>

#include "detect/allocation.h"
#include "detect/geometry.h"
#include "detect/parameters.h"

namespace ridgewise {

namespace {

// The eight neighbours, clockwise from the upper left.
constexpr int kNeighbourDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
// Index k names the same neighbour in both tables, and both neighbour_average_direction and
// StaleBlocks::removed walk them, so the two arrays must stay in step.
constexpr int kNeighbourDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

bool inside(int x, int y, int mw, int mh)
{
    return x >= 0 && x < mw && y >= 0 && y < mh;
}

}  // namespace

// ---- Low-flow closing ------------------------------------------------------

void dilate_binary_map(std::span<const unsigned char> source, std::span<unsigned char> destination, int mw,
                       int mh)
{
    // Starting from a copy keeps every set block; the loop only turns clear blocks on and reads
    // only source, so blocks set earlier in this scan do not spread further within the same step.
    std::copy(source.begin(), source.end(), destination.begin());
    for (int y = 0; y < mh; ++y) {
        for (int x = 0; x < mw; ++x) {
            const int i = y * mw + x;
            if (source[i] != 0) continue;
            // A clear block becomes set when any in-map side neighbour is set; the x bounds checks
            // also stop i - 1 at x == 0 from reading the previous row's last block.
            const bool set = (x > 0 && source[i - 1]) || (x < mw - 1 && source[i + 1]) ||
                             (y > 0 && source[i - mw]) || (y < mh - 1 && source[i + mw]);
            if (set) destination[i] = 1;
        }
    }
}

void erode_binary_map(std::span<const unsigned char> source, std::span<unsigned char> destination, int mw,
                      int mh)
{
    // Mirror of dilation: the copy keeps every clear block, and a set block is cleared when any
    // in-map side neighbour in source is clear.
    std::copy(source.begin(), source.end(), destination.begin());
    for (int y = 0; y < mh; ++y) {
        for (int x = 0; x < mw; ++x) {
            const int i = y * mw + x;
            if (source[i] == 0) continue;
            // Outside the map counts as set, so the edge does not erode.
            const bool clear = (x > 0 && !source[i - 1]) || (x < mw - 1 && !source[i + 1]) ||
                               (y > 0 && !source[i - mw]) || (y < mh - 1 && !source[i + mw]);
            if (clear) destination[i] = 0;
        }
    }
}

int close_low_flow_map(LowFlowMap& low_flow, int mw, int mh)
{
    const auto n = static_cast<std::size_t>(mw) * mh;
    std::vector<unsigned char> first;
    std::vector<unsigned char> second;
    // Each buffer has its own failure code, and the map is left untouched in either case.
    if (!try_assign(first, n)) return kClosingNoMemoryFirst;
    if (!try_assign(second, n)) return kClosingNoMemorySecond;
    // Only the low byte of each entry is kept, so any nonzero low byte counts as set and every
    // entry ends as 0 or 1.
    for (std::size_t i = 0; i < n; ++i) first[i] = static_cast<unsigned char>(low_flow[i] & 0xff);
    static_assert(params::kLowFlowClosingSteps == 2, "the steps alternate between the two buffers");
    // The four steps ping-pong between the buffers and leave the result in first. In a one-row
    // map, 1 0 0 1 dilates to 1 1 1 1, and erosion keeps it because every block's neighbours are
    // set and the ends count as set.
    dilate_binary_map(first, second, mw, mh);
    dilate_binary_map(second, first, mw, mh);
    erode_binary_map(first, second, mw, mh);
    erode_binary_map(second, first, mw, mh);
    for (std::size_t i = 0; i < n; ++i) low_flow[i] = first[i];
    return 0;
}

// ---- Consistency -----------------------------------------------------------

void neighbour_average_direction(int& mean, double& strength, int& valid_count,
                                 std::span<const int> direction, int x, int y, int mw, int mh,
                                 const DirectionTable& table)
{
    // Only the eight surrounding blocks are summed; the block's own direction never enters its
    // mean.
    double cos_sum = 0.0;
    double sin_sum = 0.0;
    int n = 0;
    for (int k = 0; k < 8; ++k) {
        const int nx = x + kNeighbourDx[k];
        const int ny = y + kNeighbourDy[k];
        if (!inside(nx, ny, mw, mh)) continue;
        // d indexes the table, so every direction stored in the map must be -1 or below
        // table.count.
        const int d = direction[ny * mw + nx];
        if (d == -1) continue;
        cos_sum += table.cos[d];
        sin_sum += table.sin[d];
        ++n;
    }
    // The count is reported even when the mean is then rejected, so a caller can tell too few
    // neighbours from neighbours that cancel.
    valid_count = n;
    if (n == 0) {
        strength = 0.0;
        mean = -1;
        return;
    }
    const double mc = cos_sum / n;
    const double ms = sin_sum / n;
    // Neighbours that share one direction give a mean equal to that direction's table entry, while
    // opposing entries cancel and drive the strength toward 0.
    strength = truncate_precision(mc * mc + ms * ms);
    if (strength < params::kMinimumDirectionStrength) {
        strength = 0.0;
        mean = -1;
        return;
    }
    // The angle plus one turn lies below two turns, so fmod's exact result is
    // the sum or one exact subtraction (the operands are within a factor 2).
    const double turned = std::atan2(ms, mc) + params::kTwoPi;
    const double theta = turned < params::kTwoPi ? turned : turned - params::kTwoPi;
    // Divides by the sector width and rounds to the nearest direction number; the modulo folds a
    // round-up at the top back to 0. With count 16, theta 6.2 gives about 15.79, which rounds to
    // 16 and folds to 0.
    mean = round_to_int(truncate_precision(theta / (params::kTwoPi / table.count))) % table.count;
}

int test_block_consistency(std::span<const int> direction, int x, int y, int mw, int mh,
                           const DirectionTable& table)
{
    int mean = -1;
    double strength = 0.0;
    int n = 0;
    neighbour_average_direction(mean, strength, n, direction, x, y, mw, mh, table);
    // Too few neighbours is its own outcome, and the removal walk treats it as not consistent, so
    // a nearly isolated block is removed.
    if (n < params::kConsistencyMinimumNeighbours) return kTooFewValidNeighbours;
    // A weak mean cannot contradict the block, so the block is kept.
    if (strength < params::kMinimumDirectionStrength) return kBlockConsistent;
    int delta = std::abs(mean - direction[y * mw + x]);
    // Circular difference between direction numbers: with count 16, a mean of 1 against 15 gives
    // |1 - 15| = 14, then min(14, 2) = 2.
    delta = std::min(delta, table.count - delta);
    return delta > params::kConsistencyMaximumDifference ? kFarFromNeighbourMean : kBlockConsistent;
}

namespace {

// A block's test reads only its eight neighbours and itself, and a block is
// only ever removed. So a block found consistent gives the same answer until
// a neighbour is removed: only blocks marked stale are tested again. Without
// marks (no memory for them) every block is tested.
class StaleBlocks {
  public:
    StaleBlocks(int mw, int mh) : mw_(mw), mh_(mh)
    {
        // Every block starts stale, so the first pass tests them all; when the marks cannot be
        // allocated, the vector is emptied and take and removed fall back to testing every block.
        if (!try_assign(stale_, static_cast<std::size_t>(mw) * mh, std::uint8_t{1})) stale_.clear();
    }

    // True when the block must be tested; it is then fresh until marked.
    bool take(int x, int y)
    {
        if (stale_.empty()) return true;
        std::uint8_t& s = stale_[static_cast<std::size_t>(y) * mw_ + x];
        const bool stale = s != 0;
        // The mark is cleared before the block is tested, so a block found consistent is skipped
        // until removed marks it again.
        s = 0;
        return stale;
    }

    // The block at (x, y) was removed: its neighbours' answers may change.
    void removed(int x, int y)
    {
        if (stale_.empty()) return;
        for (int k = 0; k < 8; ++k) {
            const int nx = x + kNeighbourDx[k];
            const int ny = y + kNeighbourDy[k];
            // Only in-map neighbours are marked; the removed block itself is now -1 and is never
            // tested again.
            if (inside(nx, ny, mw_, mh_)) stale_[static_cast<std::size_t>(ny) * mw_ + nx] = 1;
        }
    }

  private:
    int mw_, mh_;
    // One mark per block, row-major; empty means no marks are kept.
    std::vector<std::uint8_t> stale_;
};

// Tests one block if it has a direction; true when it was removed.
bool remove_if_inconsistent(DirectionMap& direction, int x, int y, int mw, int mh,
                            const DirectionTable& table, StaleBlocks& stale)
{
    // A reference into the map, so setting -1 below removes the direction in place.
    int& d = direction[y * mw + x];
    // take runs only for blocks that have a direction, so an empty block's mark stays set and
    // costs nothing.
    if (d == -1 || !stale.take(x, y) ||
        test_block_consistency(direction, x, y, mw, mh, table) == kBlockConsistent)
        return false;
    d = -1;
    // Neighbours are marked after the direction is cleared, so their next tests see the removal.
    stale.removed(x, y);
    return true;
}

// One pass over the rings around the centre; returns the number of removals.
int remove_inconsistent_pass(DirectionMap& direction, int mw, int mh, const DirectionTable& table,
                             StaleBlocks& stale)
{
    // Each iteration tests a square ring one block wider on every side, skipping any side that
    // lies outside the map; the loop ends once all four sides are outside. Removals take effect at
    // once, so blocks nearer the centre are judged first.
    const int cx = mw / 2;
    const int cy = mh / 2;
    int removed = remove_if_inconsistent(direction, cx, cy, mw, mh, table, stale) ? 1 : 0;
    int l = cx - 1, t = cy - 1, r = cx + 1, b = cy + 1;
    while (l >= 0 || r < mw || t >= 0 || b < mh) {
        // Top and right stop short of the next corner; bottom and left run one
        // block past theirs, so a few blocks are tested twice.
        if (t >= 0)
            for (int x = std::max(l, 0); x <= std::min(r - 1, mw - 1); ++x)
                removed += remove_if_inconsistent(direction, x, t, mw, mh, table, stale);
        if (r < mw)
            for (int y = std::max(t, 0); y <= std::min(b - 1, mh - 1); ++y)
                removed += remove_if_inconsistent(direction, r, y, mw, mh, table, stale);
        if (b < mh)
            for (int x = std::min(r, mw - 1); x >= std::max(l - 1, 0); --x)
                removed += remove_if_inconsistent(direction, x, b, mw, mh, table, stale);
        if (l >= 0)
            for (int y = std::min(b, mh - 1); y >= std::max(t - 1, 0); --y)
                removed += remove_if_inconsistent(direction, l, y, mw, mh, table, stale);
        --l;
        --t;
        ++r;
        ++b;
    }
    return removed;
}

}  // namespace

void remove_inconsistent_directions(DirectionMap& direction, int mw, int mh, const DirectionTable& table)
{
    StaleBlocks stale(mw, mh);
    // StaleBlocks lives across all passes. The loop ends because each removal turns a valid block
    // into -1 and no block gains a direction here, so at most mw * mh passes can remove something.
    while (remove_inconsistent_pass(direction, mw, mh, table, stale) > 0) {
    }
}

// ---- Smoothing and interpolation -------------------------------------------

void smooth_directions(DirectionMap& direction, std::span<const int> low_contrast, int mw, int mh,
                       const DirectionTable& table)
{
    for (int y = 0; y < mh; ++y) {
        for (int x = 0; x < mw; ++x) {
            const int i = y * mw + x;
            // Low-contrast blocks are never changed, but their directions still count as
            // neighbours of other blocks.
            if (low_contrast[i] != 0) continue;
            int mean = -1;
            double strength = 0.0;
            int n = 0;
            neighbour_average_direction(mean, strength, n, direction, x, y, mw, mh, table);
            // A weak or missing mean leaves the block as it is, whether it is a hole or valid.
            if (strength < params::kMinimumDirectionStrength) continue;
            const int needed =
                direction[i] == -1 ? params::kSmoothFillNeighbours : params::kSmoothReplaceNeighbours;
            if (n >= needed) direction[i] = mean;
        }
    }
}

int find_valid_neighbour(int& found_direction, int& found_x, int& found_y, std::span<const int> direction,
                         std::span<const int> low_contrast, int x, int y, int mw, int mh, int dx, int dy)
{
    // The walk starts one step away, passes over blocks holding -1 and stops at the map edge or a
    // low-contrast block. dx and dy must not both be 0, or the walk never advances.
    for (x += dx, y += dy; inside(x, y, mw, mh) && low_contrast[y * mw + x] == 0; x += dx, y += dy) {
        const int d = direction[y * mw + x];
        if (d >= 0) {
            found_direction = d;
            found_x = x;
            found_y = y;
            return 1;
        }
    }
    return 0;
}

namespace {

// Interpolated direction of a hole, or -1 with fewer than two sources.
int interpolate_hole(std::span<const int> direction, std::span<const int> low_contrast, int x, int y, int mw,
                     int mh)
{
    // North, east, south, west.
    constexpr int kDx[4] = {0, 1, 0, -1};
    constexpr int kDy[4] = {-1, 0, 1, 0};
    int dirs[4];
    int distances[4];
    int sources = 0;
    int total = 0;
    for (int k = 0; k < 4; ++k) {
        int d = -1, nx = 0, ny = 0;
        if (!find_valid_neighbour(d, nx, ny, direction, low_contrast, x, y, mw, mh, kDx[k], kDy[k])) continue;
        dirs[sources] = d;
        // The distance is the step count along the axis, because only one of dx and dy is nonzero.
        distances[sources] = std::abs(nx - x) + std::abs(ny - y);
        total += distances[sources];
        // Sources are packed at the front of dirs and distances in north, east, south, west order.
        ++sources;
    }
    if (sources < params::kInterpolationMinimumSources) return -1;
    int weight_sum = 0;
    // Each source is weighted by total minus its own distance, so nearer sources count more. For
    // distances 2 and 6 with directions 4 and 8, total is 8, the weights are 6 and 2, and the
    // value is 4 * 0.75 + 8 * 0.25 = 5.
    for (int k = 0; k < sources; ++k) weight_sum += total - distances[k];
    double value = 0.0;
    for (int k = 0; k < sources; ++k)
        value += dirs[k] * (static_cast<double>(total - distances[k]) / weight_sum);
    return round_to_int(truncate_precision(value));
}

}  // namespace

int fill_invalid_directions(DirectionMap& direction, std::span<const int> low_contrast, int mw, int mh)
{
    DirectionMap result;
    // On allocation failure the map is returned unchanged.
    if (!try_assign(result, direction.size())) return kInterpolationNoMemory;
    for (int y = 0; y < mh; ++y) {
        for (int x = 0; x < mw; ++x) {
            const int i = y * mw + x;
            // Holes are interpolated from the original map, not from result, so a hole filled in
            // this call never serves as a source for another. Low-contrast holes stay -1, and
            // interpolate_hole may also return -1.
            result[i] = direction[i] == -1 && low_contrast[i] == 0
                            ? interpolate_hole(direction, low_contrast, x, y, mw, mh)
                            : direction[i];
        }
    }
    // The map is replaced only after every block has been computed.
    direction = std::move(result);
    return 0;
}

void clear_margin_blocks(std::span<int> map, int mw, int mh, int value)
{
    // Writes the top and bottom rows in full, then only the inner rows' end columns, so each
    // corner is written by the row loop alone.
    for (int x = 0; x < mw; ++x) {
        map[x] = value;
        map[(mh - 1) * mw + x] = value;
    }
    for (int y = 1; y < mh - 1; ++y) {
        map[y * mw] = value;
        map[y * mw + mw - 1] = value;
    }
}

}  // namespace ridgewise
