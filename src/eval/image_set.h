// A directory of prints named FINGER_IMPRESSION.ext and the comparison pairs
// of the evaluation protocols.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ridgewise {

struct SetImage {
    std::string path;
    std::string name;    // file name
    std::string finger;  // the part before the underscore
    int impression = 0;
};

struct ImageSet {
    std::vector<SetImage> images;   // fingers in order, impressions ascending within each
    std::size_t ignored_files = 0;  // files not named like a print
};

// Lists the prints in `dir`. Fingers sort numerically when both names are
// numbers, by name otherwise. Returns an empty string, or why the directory
// cannot be used: missing, unreadable, holding no prints, or holding one
// finger's impression twice (101_1.bmp next to 101_1.png).
std::string list_image_set(const std::string& dir, ImageSet& set);

enum class ImpostorProtocol {
    first_impressions,  // impression 1 of each finger against impression 1 of every other
    all_pairs,          // every pair of images of different fingers
};

// Indices into ImageSet::images; `enrolled` is always the earlier image.
struct ComparisonPair {
    std::size_t enrolled = 0;
    std::size_t tested = 0;
    bool genuine = false;

    bool operator==(const ComparisonPair&) const = default;
};

// Genuine pairs first (every i < j of one finger's impressions), then the
// impostor pairs of the protocol, each group in image order. The "first
// impression" is a finger's lowest-numbered one.
std::vector<ComparisonPair> comparison_pairs(const ImageSet& set, ImpostorProtocol protocol);

}  // namespace ridgewise
