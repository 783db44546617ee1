// The elastic matcher on synthetic prints through the whole pipeline (grey
// picture, detector, border filter, elastic template): a second impression of
// a finger, turned and shifted by a known motion, still matches the first, its
// paired minutiae sit where the known transforms put them, other fingers stay
// below the threshold, and every score is symmetric.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "elastic/calibration.h"
#include "elastic/elastic_matcher.h"
#include "elastic/elastic_template.h"
#include "image/detector.h"
#include "image/grey_picture.h"
#include "image/prepare.h"
#include "match/border_filter.h"
#include "synth/finger_set.h"

namespace ridgewise {
namespace {

constexpr std::uint64_t kSetSeed = 2026;
constexpr int kPrintWidth = 256;
constexpr int kPrintHeight = 288;
// Large enough for a print turned by 45 degrees; a multiple of 4, so that the
// working image has no padding.
constexpr int kCanvas = 384;

// Turned counter-clockwise on screen by `degrees` about the canvas centre, then shifted.
struct Motion {
    double degrees = 0;
    double dx = 0;
    double dy = 0;

    // Where the impression's point `p` lands on the canvas.
    synth::Point place(synth::Point p) const
    {
        const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
        const double u = p.x - kPrintWidth / 2.0, v = p.y - kPrintHeight / 2.0;
        // Screen y grows downward: a counter-clockwise turn negates the sine there.
        return {kCanvas / 2.0 + u * c + v * s + dx, kCanvas / 2.0 - u * s + v * c + dy};
    }
    synth::Point unplace(synth::Point q) const
    {
        const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
        const double u = q.x - kCanvas / 2.0 - dx, v = q.y - kCanvas / 2.0 - dy;
        return {kPrintWidth / 2.0 + u * c - v * s, kPrintHeight / 2.0 + u * s + v * c};
    }
};

// The impression moved onto the canvas, bilinear, the paper's own grey around it.
GreyPicture place(const synth::Impression& print, const Motion& motion)
{
    double paper = 0;
    int untouched = 0;
    for (std::size_t i = 0; i < print.pixels.size(); ++i) {
        if (print.contact[i] > 0) continue;
        paper += print.pixels[i];
        ++untouched;
    }
    paper = untouched > 0 ? paper / untouched : 240;
    const auto at = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= print.width || y >= print.height) return paper;
        return static_cast<double>(print.pixels[static_cast<std::size_t>(y) * print.width + x]);
    };
    GreyPicture picture;
    picture.resize(kCanvas, kCanvas);
    for (int y = 0; y < kCanvas; ++y) {
        for (int x = 0; x < kCanvas; ++x) {
            const synth::Point p = motion.unplace({static_cast<double>(x), static_cast<double>(y)});
            const int x0 = static_cast<int>(std::floor(p.x)), y0 = static_cast<int>(std::floor(p.y));
            const double fx = p.x - x0, fy = p.y - y0;
            const double grey = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                                fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
            picture.row(y)[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::lround(grey));
        }
    }
    return picture;
}

// What Enroll keeps of the picture, as the elastic matcher reads it.
ElasticTemplate elastic_of(const GreyPicture& picture)
{
    ImageRecord record = record_from_picture(picture);
    std::vector<std::uint8_t> detector_input;
    std::unique_ptr<DetectorOutput> outputs;
    EXPECT_EQ(prepare_and_detect(record, detector_input, outputs, find_minutiae_detector()), 0);
    if (!outputs) return {};
    filter_border_minutiae(outputs->minutiae, record.pixels, record.width, record.height);
    return make_elastic_template(*outputs);
}

struct Finger {
    synth::Impression first;
    synth::Impression second;
};

Finger finger(int index)
{
    const synth::MasterPrint master = synth::master_of_finger(kSetSeed, index, kPrintWidth, kPrintHeight);
    return {synth::impression_of_finger(master, kSetSeed, index, 0, kPrintWidth, kPrintHeight),
            synth::impression_of_finger(master, kSetSeed, index, 1, kPrintWidth, kPrintHeight)};
}

const std::vector<Motion>& motions()
{
    static const std::vector<Motion> all{{0, 0, 0},     {0, 28, -20},  {20, 10, 12},
                                         {-20, -14, 6}, {45, -8, -10}, {-45, 12, 8}};
    return all;
}

class ElasticInvariance : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        owner_ = std::make_unique<Finger>(finger(0));
        other_ = std::make_unique<Finger>(finger(1));
        enrolled_ = elastic_of(place(owner_->first, {}));
        for (const Motion& m : motions()) {
            genuine_.push_back(elastic_of(place(owner_->second, m)));
            impostor_.push_back(elastic_of(place(other_->second, m)));
        }
    }
    static void TearDownTestSuite()
    {
        owner_.reset();
        other_.reset();
        genuine_.clear();
        impostor_.clear();
    }

    // Where the enrolled print's canvas point `p` lies on the canvas of the
    // owner's second impression moved by `m`: through the master both came from.
    static synth::Point truth(synth::Point p, const Motion& m)
    {
        const synth::Point on_master = owner_->first.transform.to_master(Motion{}.unplace(p));
        return m.place(owner_->second.transform.to_impression(on_master));
    }

    static inline std::unique_ptr<Finger> owner_;
    static inline std::unique_ptr<Finger> other_;
    static inline ElasticTemplate enrolled_;
    static inline std::vector<ElasticTemplate> genuine_;
    static inline std::vector<ElasticTemplate> impostor_;
};

TEST_F(ElasticInvariance, TheSameFingerMatchesAtEveryTurnAndShiftAndOthersDoNot)
{
    ASSERT_GE(enrolled_.minutiae.size(), 12u);
    for (std::size_t k = 0; k < motions().size(); ++k) {
        const Motion& m = motions()[k];
        SCOPED_TRACE(std::to_string(m.degrees) + " degrees, shift " + std::to_string(m.dx) + ", " +
                     std::to_string(m.dy));
        EXPECT_GE(elastic_match(enrolled_, genuine_[k]).score, kElasticDefaultThreshold);
        EXPECT_LT(elastic_match(enrolled_, impostor_[k]).score, kElasticDefaultThreshold);
    }
}

TEST_F(ElasticInvariance, PairedMinutiaeLieWhereTheKnownTransformPutsThem)
{
    constexpr double kNear = 6.0;  // pixels: the detector's own scatter and the skin's stretch
    for (std::size_t k = 0; k < motions().size(); ++k) {
        const Motion& m = motions()[k];
        SCOPED_TRACE(std::to_string(m.degrees) + " degrees");
        const ElasticResult result = elastic_match(enrolled_, genuine_[k]);
        ASSERT_GE(result.pairs.size(), 8u);
        std::size_t near = 0;
        for (const ElasticPair& pair : result.pairs) {
            const ElasticMinutia& a = enrolled_.minutiae[static_cast<std::size_t>(pair.probe)];
            const ElasticMinutia& b = genuine_[k].minutiae[static_cast<std::size_t>(pair.candidate)];
            const synth::Point expected = truth({a.x, a.y}, m);
            if (std::hypot(expected.x - b.x, expected.y - b.y) <= kNear) ++near;
        }
        EXPECT_GE(near * 4, result.pairs.size() * 3) << near << " of " << result.pairs.size();
    }
}

TEST_F(ElasticInvariance, ScoresOfDetectedPrintsAreSymmetric)
{
    std::vector<PreparedElastic> prepared;
    prepared.reserve(1 + genuine_.size() + impostor_.size());
    prepared.push_back(prepare_elastic(enrolled_));
    for (const ElasticTemplate& t : genuine_) prepared.push_back(prepare_elastic(t));
    for (const ElasticTemplate& t : impostor_) prepared.push_back(prepare_elastic(t));
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        for (std::size_t j = i + 1; j < prepared.size(); ++j) {
            EXPECT_EQ(elastic_score(prepared[i], prepared[j]), elastic_score(prepared[j], prepared[i]))
                << i << " " << j;
        }
    }
}

}  // namespace
}  // namespace ridgewise
