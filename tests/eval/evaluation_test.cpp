/*
 * Tests run_evaluation on a fake set of 5 fingers with 4 impressions each, whose extractor makes
 * synthetic templates from the path alone. It checks that the thread count changes no score or
 * rate, the pair and failure counts for the all-pairs protocol, and which image is passed to the
 * matcher as tested. It also checks that batch extraction yields the same template as interactive
 * enrolment. Separate tests cover parallel_for's once-per-item, in-order progress and rethrow
 * rules, and spread_of's median and mean.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "eval/evaluation.h"
#include "eval/parallel.h"
#include "image/bitmap_writer.h"
#include "match/synthetic_print.h"
#include "workflow/fake_detector.h"
#include "workflow/fake_ui.h"
#include "workflow/session.h"

namespace ridgewise {
namespace {

namespace fs = std::filesystem;

// A set of 5 fingers x 4 impressions whose paths name the finger and impression.
ImageSet fake_set()
{
    ImageSet set;
    for (int f = 1; f <= 5; ++f)
        for (int i = 1; i <= 4; ++i) {
            const std::string name = std::to_string(100 + f) + "_" + std::to_string(i);
            // Path and name are both "FFF_I", such as "103_2", so fake_extract can parse finger
            // and impression back out of the path.
            set.images.push_back({name, name, std::to_string(100 + f), i});
        }
    return set;
}

// Templates of the matcher's synthetic prints: one finger's impressions are
// moved, jittered captures of the same minutiae. "103_2" fails to enrol.
ExtractedPrint fake_extract(const std::string& path)
{
    ExtractedPrint print;
    if (path == "103_2") {
        print.error = "cannot read";
        return print;
    }
    // The finger is taken from the first three characters and the impression from index 4 on;
    // "103_2" gives 103 and 2. This relies on every finger number having three digits.
    const int finger = std::stoi(path.substr(0, 3));
    const int impression = std::stoi(path.substr(4));
    testing::PrintRecipe recipe;
    recipe.finger = static_cast<unsigned>(finger);
    recipe.capture = static_cast<unsigned>(impression);
    // The pose grows with the impression number, so the impressions of one finger are placed
    // differently and never score as identical copies.
    recipe.pose = {0.05 * impression, 3.0 * impression, -2.0 * impression};
    recipe.jitter = 1;
    recipe.lost = 5;
    recipe.extra = 3;
    print.store = testing::make_template(recipe);
    return print;
}

TEST(Evaluation, ThreadCountChangesNothingButTimings)
{
    const ImageSet set = fake_set();
    // Both protocols are run, since each yields a different pair list to spread over threads.
    for (ImpostorProtocol protocol : {ImpostorProtocol::first_impressions, ImpostorProtocol::all_pairs}) {
        EvaluationOptions one;
        one.protocol = protocol;
        one.threads = 1;
        EvaluationOptions three = one;
        three.threads = 3;
        // The comparisons are compared index by index, so the output order must not depend on how
        // threads are scheduled.
        const Evaluation a = run_evaluation(set, fake_extract, one);
        const Evaluation b = run_evaluation(set, fake_extract, three);
        ASSERT_EQ(a.comparisons.size(), b.comparisons.size());
        for (std::size_t k = 0; k < a.comparisons.size(); ++k) {
            EXPECT_EQ(a.comparisons[k].pair, b.comparisons[k].pair) << k;
            EXPECT_EQ(a.comparisons[k].score, b.comparisons[k].score) << k;
            EXPECT_EQ(a.comparisons[k].failed, b.comparisons[k].failed) << k;
        }
        for (std::size_t i = 0; i < a.images.size(); ++i)
            EXPECT_EQ(a.images[i].minutiae, b.images[i].minutiae);
        // Exact equality rather than DOUBLE_EQ: identical scores must give bit-identical rates.
        EXPECT_EQ(a.rates.eer.rate, b.rates.eer.rate);
        EXPECT_EQ(a.rates.zero_fmr, b.rates.zero_fmr);
    }
}

TEST(Evaluation, ScoresFailuresAndCountsOfARun)
{
    const ImageSet set = fake_set();
    EvaluationOptions options;
    options.protocol = ImpostorProtocol::all_pairs;
    options.threads = 2;
    std::atomic<std::size_t> extract_calls{0}, compare_calls{0};
    // Progress may be reported from worker threads, hence the atomic counters. With 20 images
    // all_pairs gives 20 * 19 / 2 = 190 comparisons, each reported once, as is each of the 20
    // extractions.
    options.progress = [&](std::string_view stage, std::size_t, std::size_t total) {
        (stage == "extract" ? extract_calls : compare_calls)++;
        EXPECT_EQ(total, stage == "extract" ? 20u : 190u);
    };
    const Evaluation eval = run_evaluation(set, fake_extract, options);
    EXPECT_EQ(extract_calls, 20u);
    EXPECT_EQ(compare_calls, 190u);
    // Genuine: 5 fingers times C(4,2) = 6 gives 30. Impostor: 190 - 30 = 160.
    EXPECT_EQ(eval.genuine, 30u);
    EXPECT_EQ(eval.impostor, 160u);
    EXPECT_EQ(eval.failed_to_enrol, 1u);
    // Images are stored finger by finger, so 103_2 (third finger, second impression) sits at index
    // 2 * 4 + 1 = 9.
    EXPECT_FALSE(eval.images[9].enrolled);
    EXPECT_EQ(eval.images[9].error, "cannot read");
    // 103_2 is in 3 genuine pairs and 16 impostor pairs, all scored 0.
    EXPECT_EQ(eval.failed_comparisons, 19u);
    std::vector<TestedStore> stores;
    // Rebuilds each template independently, so the stored score can be checked against a direct
    // match.
    for (const SetImage& image : set.images) stores.push_back(fake_extract(image.path).store);
    int lowest_genuine = 1000, highest_impostor = 0;
    for (const ComparisonOutcome& c : eval.comparisons) {
        const bool touches = c.pair.enrolled == 9 || c.pair.tested == 9;
        EXPECT_EQ(c.failed, touches);
        if (touches) {
            EXPECT_EQ(c.score, 0);
            continue;
        }
        // The later image (higher index) is the first argument to match_templates, the earlier one
        // the second.
        EXPECT_EQ(c.score, match_templates(stores[c.pair.tested], stores[c.pair.enrolled]))
            << "tested = later image, enrolled = earlier";
        if (c.pair.genuine)
            lowest_genuine = std::min(lowest_genuine, c.score);
        else
            highest_impostor = std::max(highest_impostor, c.score);
    }
    // Strict separation of the scores that did not fail is what lets zero_fmr below depend only on
    // the failed genuine pairs.
    EXPECT_GT(lowest_genuine, highest_impostor) << "the fake prints are easy";
    // Only the failed genuine pairs fall below every threshold that keeps impostors out.
    EXPECT_DOUBLE_EQ(eval.rates.zero_fmr, 3.0 / 30.0);
}

using testing::fake_detect;

TEST(Evaluation, ExtractionBuildsTheTemplateEnrollBuilds)
{
    // Files go under gtest's temporary directory, which is not cleared between runs, so the path
    // is fixed and overwritten.
    const fs::path dir = fs::path(::testing::TempDir()) / "ridgewise-eval-extract";
    fs::create_directories(dir);
    const int width = 90, height = 70;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = (x + 2 * y) % 9 < 4 ? 30 : 220;
    const auto bytes = encode_bitmap(width, height, pixels);
    const std::string path = (dir / "101_1.bmp").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    testing::FakeUi ui;
    ui.answers.push_back(path);
    // The session takes the image path from the fake UI's queued answer, so the bitmap must
    // already be written.
    Session session(ui, fake_detect);
    ASSERT_TRUE(session.on_enroll());
    const ExtractedPrint print = extract_print_template(path, fake_detect);
    ASSERT_EQ(print.error, "");
    ASSERT_GT(print.store.count, 0) << "the border filter leaves some";
    // Batch extraction must reproduce the enrolled template exactly, with the same count and the
    // same entries in the same order.
    ASSERT_EQ(print.store.count, session.enrolled_store().count);
    for (int i = 0; i < print.store.count; ++i)
        EXPECT_EQ(print.store.entries[static_cast<std::size_t>(i)],
                  session.enrolled_store().entries[static_cast<std::size_t>(i)])
            << i;

    EXPECT_NE(extract_print_template((dir / "missing.bmp").string(), fake_detect).error, "");
    // A detector that returns -80 must surface exactly detection_failure_text(-80) as the error,
    // with no other wording.
    const auto too_small = [](DetectorOutput&, std::span<const std::uint8_t>, int, int) { return -80; };
    EXPECT_EQ(extract_print_template(path, too_small).error, detection_failure_text(-80));
}

TEST(Parallel, EveryItemOnceAndTheFirstFailureRethrown)
{
    for (int threads : {1, 2, 5}) {
        // Atomic counters, since items may run concurrently; afterwards each one must equal 1.
        std::vector<std::atomic<int>> hits(1000);
        std::size_t last_done = 0;
        parallel_for(
            hits.size(), threads, [&](std::size_t i) { hits[i]++; },
            [&](std::size_t done) {
                EXPECT_EQ(done, last_done + 1);
                last_done = done;
            });
        for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
        EXPECT_EQ(last_done, hits.size());
        // An exception thrown by one item must come out of parallel_for with its own type.
        EXPECT_THROW(parallel_for(100, threads,
                                  [](std::size_t i) {
                                      if (i == 37) throw std::runtime_error("item 37");
                                  }),
                     std::runtime_error);
    }
    // With zero items the body must never be called, whatever the thread count.
    parallel_for(0, 4, [](std::size_t) { ADD_FAILURE() << "no items"; });
}

TEST(Evaluation, SpreadOfTimings)
{
    EXPECT_DOUBLE_EQ(spread_of({4.0, 1.0, 7.0}).median, 4.0);
    // An even count takes the mean of the middle two: sorted 1, 2, 4, 7 gives (2 + 4) / 2 = 3. The
    // mean is 14 / 4 = 3.5.
    EXPECT_DOUBLE_EQ(spread_of({4.0, 1.0, 7.0, 2.0}).median, 3.0);
    EXPECT_DOUBLE_EQ(spread_of({4.0, 1.0, 7.0, 2.0}).mean, 3.5);
    // An empty list gives a mean of 0 instead of dividing by zero.
    EXPECT_DOUBLE_EQ(spread_of({}).mean, 0.0);
}

}  // namespace
}  // namespace ridgewise
