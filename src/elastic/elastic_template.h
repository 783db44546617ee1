// Minutiae as the elastic matcher and the interchange formats see them: every
// minutia the border filter keeps, in the screen convention of ISO/IEC 19794-2
// (origin top-left, y downward), with a direction finer than the neighbour
// template's 32 steps and a quality.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ridgewise {

struct DetectorOutput;

enum class MinutiaKind : std::uint8_t { other = 0, ending = 1, bifurcation = 2 };

struct ElasticMinutia {
    float x = 0;          // pixels from the left edge
    float y = 0;          // pixels from the top edge, downward
    float direction = 0;  // radians in [0, 2 pi), counter-clockwise from +x as seen on screen
    MinutiaKind kind = MinutiaKind::other;
    std::uint8_t quality = 0;  // 0..100, from the block maps around the minutia

    bool operator==(const ElasticMinutia&) const = default;
};

// How many ridges a straight line crosses from one minutia to one of its
// nearest neighbours (Jiang and Yau's ridge count), or kUnknownRidges.
struct ElasticRidgeCount {
    std::uint16_t to = 0;  // the neighbour's index in the template
    std::uint8_t ridges = 0;

    bool operator==(const ElasticRidgeCount&) const = default;
};

constexpr std::uint8_t kUnknownRidges = 255;
// Links counted per minutia: its nearest neighbours, as many as the template has.
constexpr int kRidgeCountLinks = 8;

struct ElasticTemplate {
    int width = 0;  // image size in pixels
    int height = 0;
    std::vector<ElasticMinutia> minutiae;
    // The ridge flow, when known: one cell per 8 x 8 pixels of the screen
    // picture, row-major from the top (flow_width = ceil(width / 8), flow_height
    // = ceil(height / 8)), holding the ridge orientation in steps of pi/16
    // counter-clockwise from +x (0..15) or kNoFlow. Empty from sources that
    // carry minutiae only.
    int flow_width = 0;
    int flow_height = 0;
    std::vector<std::uint8_t> flow;
    // For minutia i, entries [i * kRidgeCountLinks, (i + 1) * kRidgeCountLinks)
    // name its nearest neighbours, nearest first (fewer when the template holds
    // fewer; `to` equal to i ends the list early). Empty when unknown (made by a
    // source without the binarized image, or stored before ridges were counted).
    std::vector<ElasticRidgeCount> ridge_counts;

    bool operator==(const ElasticTemplate&) const = default;
};

constexpr std::uint8_t kNoFlow = 255;
constexpr int kFlowCell = 8;

// Largest image side and minutia count an elastic template may hold.
constexpr int kMaxElasticImageSide = 32768;
constexpr int kMaxElasticMinutiae = 4000;

// The elastic template of a detector run whose minutiae have been through the
// border filter: every minutia of `outputs.minutiae` (the first 4000 of an
// implausibly long list), in list order, with a
// direction refined from the ridge flow of the binarized image around it and a
// quality from the block maps. The image is outputs.bw x outputs.bh, stored
// with row 0 at the bottom of the picture, as the detector receives it.
ElasticTemplate make_elastic_template(const DetectorOutput& outputs);

// Empty when `t` can be stored: an image of 1..32768 pixels a side, at most
// 4000 minutiae, each inside the image with a finite direction in [0, 2 pi),
// a known kind and a quality of at most 100, and a flow map that is empty or
// of the image's cell size with values 0..15 or kNoFlow; otherwise what is wrong.
std::string elastic_template_problem(const ElasticTemplate& t);

// Little-endian bytes: magic "RWE1", width u16, height u16 (both less one),
// count u16, then per minutia x, y and direction as IEEE binary32, kind u8 and
// quality u8, then flow width u16, flow height u16 and the flow cells, one byte
// each; decoding gives back exactly what was encoded. `t` must have no
// problem (std::invalid_argument otherwise).
std::vector<std::uint8_t> encode_elastic_template(const ElasticTemplate& t);

// Empty on success, with `out` filled; otherwise why the bytes are refused, as
// a sentence naming `source`, with `out` untouched.
std::string decode_elastic_template(std::span<const std::uint8_t> bytes, std::string_view source,
                                    ElasticTemplate& out);

}  // namespace ridgewise
