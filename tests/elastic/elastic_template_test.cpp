#include "elastic/elastic_template.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "detect/find_minutiae.h"
#include "elastic_prints.h"

namespace ridgewise {
namespace {

// A square detector output whose binarized image is all background.
DetectorOutput blank_output(int size)
{
    DetectorOutput out;
    out.bw = size;
    out.bh = size;
    out.binarized.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 255);
    return out;
}

TEST(ElasticCodec, RoundTripIsExact)
{
    ElasticTemplate t = testing::make_elastic_print({.finger = 4, .angle = 0.7, .jitter = 0.3});
    t.minutiae[0].kind = MinutiaKind::other;
    t.minutiae[1].quality = 100;
    t.minutiae[2].direction = 0.0f;
    t.width = 32768;
    ElasticTemplate back;
    ASSERT_EQ(decode_elastic_template(encode_elastic_template(t), "t", back), "");
    EXPECT_EQ(back, t);
    t.flow_width = 50;
    t.flow_height = 4096;
    t.flow.assign(50 * 4096, kNoFlow);
    t.flow[7] = 15;
    const ElasticTemplate empty = testing::elastic_template(1, 1);
    ASSERT_EQ(decode_elastic_template(encode_elastic_template(empty), "t", back), "");
    EXPECT_EQ(back, empty);
}

struct Damage {
    const char* what;
    void (*apply)(std::vector<std::uint8_t>&);
    const char* message;
};

// Every refusal names the source, says why, and leaves the output as it was.
TEST(ElasticCodec, RefusesDamagedBytesWithAReason)
{
    ElasticTemplate good = testing::elastic_template(
        100, 80, {{10, 20, 1.5f, MinutiaKind::ending, 60}, {50, 60, 6.0f, MinutiaKind::bifurcation, 0}});
    good.flow_width = 13;
    good.flow_height = 10;
    good.flow.assign(130, 3);
    const auto set_f32 = [](std::vector<std::uint8_t>& b, std::size_t at, float f) {
        const auto v = std::bit_cast<std::uint32_t>(f);
        for (int k = 0; k < 4; ++k)
            b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    (void)set_f32;
    const Damage cases[] = {
        {"wrong magic", [](auto& b) { b[0] = 'X'; }, "gallery 7 does not hold an elastic template."},
        {"cut header", [](auto& b) { b.resize(7); },
         "gallery 7 holds a damaged elastic template: it ends after 7 bytes, inside the header."},
        {"cut body", [](auto& b) { b.pop_back(); },
         "gallery 7 holds a damaged elastic template: it ends after 171 of its 172 bytes."},
        {"trailing", [](auto& b) { b.push_back(0); },
         "gallery 7 holds a damaged elastic template: 1 bytes follow its end."},
        {"too many",
         [](auto& b) {
             b[8] = 0xA1;
             b[9] = 0x0F;
         },
         "gallery 7 holds a damaged elastic template: it claims 4001 minutiae, more than 4000."},
        {"outside", [](auto& b) { b[10 + 3] = 0x7F; },
         "gallery 7 holds a damaged elastic template: minutia 0 lies outside the 100 x 80 image."},
        {"not a number",
         [](auto& b) {
             b[10 + 8 + 3] = 0x7F;
             b[10 + 8 + 2] = 0xC0;
         },
         "gallery 7 holds a damaged elastic template: minutia 0 has a direction outside 0..2 pi."},
        {"flow size", [](auto& b) { b[38] = 14; },
         "gallery 7 holds a damaged elastic template: it ends after 172 of its 182 bytes."},
        {"flow value", [](auto& b) { b[50] = 20; },
         "gallery 7 holds a damaged elastic template: flow cell 8 holds 20."},
        {"kind", [](auto& b) { b[10 + 12] = 3; },
         "gallery 7 holds a damaged elastic template: minutia 0 has kind 3."},
        {"quality", [](auto& b) { b[10 + 14 + 13] = 101; },
         "gallery 7 holds a damaged elastic template: minutia 1 has quality 101."},
    };
    for (const Damage& d : cases) {
        std::vector<std::uint8_t> bytes = encode_elastic_template(good);
        d.apply(bytes);
        ElasticTemplate out = testing::elastic_template(5, 5);
        EXPECT_EQ(decode_elastic_template(bytes, "gallery 7", out), d.message) << d.what;
        EXPECT_EQ(out, testing::elastic_template(5, 5)) << d.what;
    }
}

TEST(ElasticCodec, EncodeRefusesWhatCannotBeStored)
{
    ElasticTemplate t = testing::elastic_template(10, 10, {{10.0f, 5, 0, MinutiaKind::ending, 0}});
    EXPECT_EQ(elastic_template_problem(t), "minutia 0 lies outside the 10 x 10 image");
    EXPECT_THROW(encode_elastic_template(t), std::invalid_argument);
    EXPECT_EQ(elastic_template_problem(testing::elastic_template(0, 10)),
              "image size 0 x 10 is outside 1..32768");
    t.minutiae[0].x = 9.5f;
    t.flow_width = 2;
    t.flow_height = 1;
    t.flow = {1, 2};
    EXPECT_EQ(elastic_template_problem(t), "its flow map is 2 x 1 cells, not 2 x 2");
    t.flow_height = 2;
    EXPECT_EQ(elastic_template_problem(t), "its flow map holds 2 cells, not 4");
    t.flow = {1, 2, 16, kNoFlow};
    EXPECT_EQ(elastic_template_problem(t), "flow cell 2 holds 16");
}

// A minutia on a straight ridge: the refined direction follows the ridge's
// true slope, finer than the detector's steps, on the side the detector chose,
// with rows flipped to the screen's order.
TEST(ElasticTemplate, RefinesDirectionAlongTheRidgeFlow)
{
    constexpr int kSize = 64;
    DetectorOutput out = blank_output(kSize);
    const double slope = std::tan(0.3);  // ridges at 0.3 rad from +x toward the detector's growing rows
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Stripes 9 pixels apart; the one through (32, 30) ends in a rounded tip there.
            const double across = (y - 30 - slope * (x - 32)) * std::cos(0.3);
            const bool ridge = std::fmod(across + 1002.0, 9.0) < 4.0;
            const double along = (x - 32) * std::cos(0.3) + (y - 30) * std::sin(0.3);
            const bool cut = along < 0 && std::fabs(across) < 2.5 && std::hypot(along, across) >= 2.0;
            if (ridge && !cut) out.binarized[static_cast<std::size_t>(y * kSize + x)] = 0;
        }
    out.maps.mw = kSize / 8;
    out.maps.mh = kSize / 8;
    out.maps.direction.assign(64, 3);
    out.maps.low_contrast.assign(64, 0);
    out.maps.low_flow.assign(64, 0);
    out.maps.high_curvature.assign(64, 0);
    out.minutiae.create();
    Minutia m;
    m.x = 31;  // the tip's last ridge pixel
    m.y = 29;
    m.edge_x = 30;
    m.edge_y = 29;
    m.direction = 10;  // 22.5 degrees from +x, the nearest step to the ridge
    m.reliability = 0.99;
    m.type = 1;
    out.minutiae.append(m);
    const ElasticTemplate t = make_elastic_template(out);
    ASSERT_EQ(t.minutiae.size(), 1u);
    const ElasticMinutia& e = t.minutiae[0];
    // Closer to the ridge than the detector's step (pi/8) and within a few degrees of it.
    EXPECT_NEAR(e.direction, 0.3, 0.07);
    EXPECT_FLOAT_EQ(e.x, 30.5f);
    EXPECT_FLOAT_EQ(e.y, kSize - 1 - 29.0f);
    // The flow map: block direction 3 runs at pi/2 + 3 pi/16, stored as step 11.
    ASSERT_EQ(t.flow.size(), 64u);
    EXPECT_EQ(t.flow[0], 11);
    EXPECT_EQ(e.kind, MinutiaKind::ending);
    EXPECT_GT(e.quality, 60);
    EXPECT_EQ(elastic_template_problem(t), "");
}

// Ridge counts: horizontal ridges 6 pixels apart; three minutiae in a column
// cross 2 and 5 ridges between them, and a fourth beside the first crosses
// none. Each minutia lists its nearest neighbours, nearest first.
TEST(ElasticTemplate, CountsTheRidgesBetweenNeighbours)
{
    constexpr int kSize = 64;
    DetectorOutput out = blank_output(kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (y % 6 >= 3) out.binarized[static_cast<std::size_t>(y * kSize + x)] = 0;
    out.minutiae.create();
    const auto add = [&out](int x, int y) {
        Minutia m;
        m.x = m.edge_x = x;
        m.y = m.edge_y = y;
        m.type = 1;
        out.minutiae.append(m);
    };
    add(20, 7);   // in a valley
    add(20, 19);  // 12 rows up: the ridges at rows 9..11 and 15..17
    add(20, 49);  // 30 rows further: five more
    add(30, 7);   // beside the first, along its valley
    const ElasticTemplate t = make_elastic_template(out);
    ASSERT_EQ(t.ridge_counts.size(), 4u * kRidgeCountLinks);
    const auto count = [&t](int from, int to) {
        for (int k = 0; k < kRidgeCountLinks; ++k) {
            const ElasticRidgeCount& c =
                t.ridge_counts[static_cast<std::size_t>(from * kRidgeCountLinks + k)];
            if (c.to == to && c.to != from) return static_cast<int>(c.ridges);
        }
        return -1;
    };
    EXPECT_EQ(count(0, 1), 2);
    EXPECT_EQ(count(1, 0), 2);
    EXPECT_EQ(count(1, 2), 5);
    EXPECT_EQ(count(0, 3), 0);
    EXPECT_EQ(count(0, 2), 7);
    // Nearest first; three neighbours, then the list ends on the minutia itself.
    EXPECT_EQ(t.ridge_counts[0].to, 3);
    EXPECT_EQ(t.ridge_counts[3].to, 0);
    EXPECT_EQ(t.ridge_counts[3].ridges, kUnknownRidges);
    EXPECT_EQ(elastic_template_problem(t), "");
    // The counts survive the bytes, and bytes without them (version 1) are still read.
    ElasticTemplate back;
    const std::vector<std::uint8_t> bytes = encode_elastic_template(t);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RWE2");
    ASSERT_EQ(decode_elastic_template(bytes, "t", back), "");
    EXPECT_EQ(back, t);
    ElasticTemplate old = t;
    old.ridge_counts.clear();
    const std::vector<std::uint8_t> old_bytes = encode_elastic_template(old);
    ASSERT_EQ(std::string(old_bytes.begin(), old_bytes.begin() + 4), "RWE1");
    ASSERT_EQ(decode_elastic_template(old_bytes, "t", back), "");
    EXPECT_EQ(back, old);
}

// Damaged ridge counts are refused with a reason and the output left as it was.
TEST(ElasticCodec, RefusesDamagedRidgeCounts)
{
    ElasticTemplate t = testing::elastic_template(
        100, 80, {{10, 20, 1.5f, MinutiaKind::ending, 60}, {50, 60, 6.0f, MinutiaKind::bifurcation, 0}});
    t.ridge_counts.assign(2 * kRidgeCountLinks, {0, kUnknownRidges});
    t.ridge_counts[0] = {1, 4};
    t.ridge_counts[kRidgeCountLinks] = {0, 4};
    const std::vector<std::uint8_t> good = encode_elastic_template(t);
    const ElasticTemplate untouched = testing::elastic_template(5, 5);
    ElasticTemplate out = untouched;
    std::vector<std::uint8_t> bytes = good;
    bytes.pop_back();
    EXPECT_EQ(decode_elastic_template(bytes, "g", out), "g holds a damaged elastic template: it ends after " +
                                                            std::to_string(good.size() - 1) + " of its " +
                                                            std::to_string(good.size()) + " bytes.");
    bytes = good;
    bytes[bytes.size() - 3] = 2;  // the last count names minutia 2 of 2
    EXPECT_EQ(decode_elastic_template(bytes, "g", out),
              "g holds a damaged elastic template: ridge count 15 names minutia 2 of 2.");
    EXPECT_EQ(out, untouched);
    t.ridge_counts.pop_back();
    EXPECT_THROW(encode_elastic_template(t), std::invalid_argument);
}

}  // namespace
}  // namespace ridgewise
