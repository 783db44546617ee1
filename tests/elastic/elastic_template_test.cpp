#include "elastic/elastic_template.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "detect/find_minutiae.h"
#include "elastic_prints.h"

namespace ridgewise {
namespace {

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
    const ElasticTemplate empty{1, 1, {}};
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
    const ElasticTemplate good{
        100, 80, {{10, 20, 1.5f, MinutiaKind::ending, 60}, {50, 60, 6.0f, MinutiaKind::bifurcation, 0}}};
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
         "gallery 7 holds a damaged elastic template: it ends after 37 of its 38 bytes."},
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
        {"kind", [](auto& b) { b[10 + 12] = 3; },
         "gallery 7 holds a damaged elastic template: minutia 0 has kind 3."},
        {"quality", [](auto& b) { b[10 + 14 + 13] = 101; },
         "gallery 7 holds a damaged elastic template: minutia 1 has quality 101."},
    };
    for (const Damage& d : cases) {
        std::vector<std::uint8_t> bytes = encode_elastic_template(good);
        d.apply(bytes);
        ElasticTemplate out{5, 5, {}};
        EXPECT_EQ(decode_elastic_template(bytes, "gallery 7", out), d.message) << d.what;
        EXPECT_EQ(out, (ElasticTemplate{5, 5, {}})) << d.what;
    }
}

TEST(ElasticCodec, EncodeRefusesWhatCannotBeStored)
{
    ElasticTemplate t{10, 10, {{10.0f, 5, 0, MinutiaKind::ending, 0}}};
    EXPECT_EQ(elastic_template_problem(t), "minutia 0 lies outside the 10 x 10 image");
    EXPECT_THROW(encode_elastic_template(t), std::invalid_argument);
    EXPECT_EQ(elastic_template_problem({0, 10, {}}), "image size 0 x 10 is outside 1..32768");
}

// A minutia on a straight ridge: the refined direction follows the ridge's
// true slope, finer than the detector's steps, on the side the detector chose,
// with rows flipped to the screen's order.
TEST(ElasticTemplate, RefinesDirectionAlongTheRidgeFlow)
{
    constexpr int kSize = 64;
    DetectorOutput out;
    out.bw = kSize;
    out.bh = kSize;
    out.binarized.assign(kSize * kSize, 255);
    const double slope = std::tan(0.3);  // ridges at 0.3 rad above +x, in the detector's rows
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double across = (y - slope * x) * std::cos(0.3);
            if (std::fmod(across + 1000.0, 9.0) < 4.0)
                out.binarized[static_cast<std::size_t>(y * kSize + x)] = 0;
        }
    out.maps.mw = kSize / 8;
    out.maps.mh = kSize / 8;
    out.maps.direction.assign(64, 3);
    out.maps.low_contrast.assign(64, 0);
    out.maps.low_flow.assign(64, 0);
    out.maps.high_curvature.assign(64, 0);
    out.minutiae.create();
    Minutia m;
    m.x = 32;
    m.y = 30;
    m.edge_x = 32;
    m.edge_y = 29;
    m.direction = 10;  // 22.5 degrees from +x, the nearest step to the ridge
    m.reliability = 0.99;
    m.type = 1;
    out.minutiae.append(m);
    const ElasticTemplate t = make_elastic_template(out);
    ASSERT_EQ(t.minutiae.size(), 1u);
    const ElasticMinutia& e = t.minutiae[0];
    EXPECT_NEAR(e.direction, 0.3, 0.04);
    EXPECT_FLOAT_EQ(e.x, 32.0f);
    EXPECT_FLOAT_EQ(e.y, kSize - 1 - 29.5f);
    EXPECT_EQ(e.kind, MinutiaKind::ending);
    EXPECT_GT(e.quality, 60);
    EXPECT_EQ(elastic_template_problem(t), "");
}

}  // namespace
}  // namespace ridgewise
