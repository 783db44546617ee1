/*
 * Builds a master fingerprint from one seed: a random orientation model, an orientation field and
 * a period field drawn from it, and a ridge field grown along them, all drawing on one Random
 * stream in a fixed order. The ridge field is thresholded at zero, tiny blobs of either colour are
 * flipped in both the field and the binary copy, and the binary picture is thinned into a skeleton
 * from which minutiae are read. Every step consumes random numbers in turn, so reordering the
 * calls changes every master made from a given seed.
 */
#include "synth/master.h"

#include <cmath>

#include "synth/frequency_map.h"
#include "synth/ridge_growth.h"

namespace ridgewise::synth {

namespace {

// Branch length passed to read_minutiae: shorter spurs and isolated pieces are pruned before
// minutiae are read.
constexpr int kMinBranch = 6;
// Minutiae closer than this many pixels to any picture edge are not read.
constexpr int kBorderMargin = 8;
// Pieces of fewer than this many pixels, of either colour, are flipped.
constexpr int kSmallPieceArea = 25;

// Flood-fills the 8-connected piece of `value` at (x, y) in `image`, returning
// its pixel indexes.
std::vector<std::size_t> piece_at(const BinaryImage& image, int x, int y, std::vector<std::uint8_t>& seen)
{
    const std::uint8_t value = image.at(x, y);
    std::vector<std::size_t> piece;
    std::vector<std::pair<int, int>> stack{{x, y}};
    // The start is marked before it is pushed and each neighbour as it is pushed, so every pixel
    // enters the stack once.
    seen[static_cast<std::size_t>(y) * image.width + x] = 1;
    while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        piece.push_back(static_cast<std::size_t>(py) * image.width + px);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = px + dx;
                const int ny = py + dy;
                // Neighbours outside the picture are skipped, so a piece stops at the border.
                if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
                const std::size_t i = static_cast<std::size_t>(ny) * image.width + nx;
                if (seen[i] || image.pixels[i] != value) continue;
                seen[i] = 1;
                stack.emplace_back(nx, ny);
            }
        }
    }
    return piece;
}

// Dots of ridge and pores of valley too small to read as features are
// flattened into their surroundings, in the field as in the binary picture.
void remove_small_pieces(Field& ridges, BinaryImage& binary)
{
    std::vector<std::uint8_t> seen(binary.pixels.size());
    for (int y = 0; y < binary.height; ++y) {
        for (int x = 0; x < binary.width; ++x) {
            // Every pixel of a returned piece is marked seen, so each piece is filled and judged
            // once, even after it has been flipped.
            if (seen[static_cast<std::size_t>(y) * binary.width + x]) continue;
            const std::uint8_t value = binary.at(x, y);
            const auto piece = piece_at(binary, x, y, seen);
            if (piece.size() >= kSmallPieceArea) continue;
            for (const std::size_t i : piece) {
                // A ridge dot becomes valley and a pore becomes ridge; the field gets the matching
                // sign (±0.5) so it stays positive exactly where the binary picture is set.
                binary.pixels[i] = value ? 0 : 1;
                ridges.values[i] = value ? -0.5 : 0.5;
            }
        }
    }
}

}  // namespace

MasterPrint generate_master(std::uint64_t seed, int width, int height)
{
    Random random(seed);
    MasterPrint master;
    master.model = random_orientation_model(random, width, height);
    const Field orientation = orientation_field(master.model, width, height);
    const Field period = period_map(random, master.model, width, height);
    master.ridges = grow_ridges(orientation, period, random);

    BinaryImage binary(width, height);
    // Only strictly positive values count as ridge; zero is valley.
    for (std::size_t i = 0; i < binary.pixels.size(); ++i) binary.pixels[i] = master.ridges.values[i] > 0.0;
    remove_small_pieces(master.ridges, binary);
    master.skeleton = thin_ridges(binary);
    // read_minutiae prunes the skeleton in place, so the stored skeleton is the pruned one.
    master.minutiae = read_minutiae(master.skeleton, kMinBranch, kBorderMargin);
    return master;
}

}  // namespace ridgewise::synth
