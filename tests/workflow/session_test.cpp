/*
 * Drives Session, the object behind Open, Enroll, Verify and the step commands, through a FakeUi
 * that answers file dialogs from a queue and records every message and wait-cursor change. Most
 * tests pass fake_detect, so a template depends only on the image. The fixture writes two 96 x 80
 * bitmaps and a 10-byte file into a per-test directory; enroll and verify queue a path, then run
 * the command. Tests check exact message sequences, what failures leave untouched, tints, balanced
 * wait cursors, step ordering, the dispatcher's exception reports, other image formats and the
 * elastic matcher's result text.
 */
#include "workflow/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "fake_detector.h"
#include "fake_ui.h"
#include "workflow/dispatch.h"
#include "workflow/elastic_result.h"

namespace ridgewise {
namespace {

using testing::fake_detect;
using testing::FakeUi;
using testing::ShownMessage;

// Message texts are compared exactly, including capitals and quotes.
const std::string kRefused = "Enrollment Not Complete";
const std::string kVerificationFailed = "Verification Failed";
const std::string kCantRead1 = "Can't Read From The File 1";

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The seed and test name make the directory unique per test, so tests never see each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("ridgewise_session_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // Alternating bands 4 columns wide and 6 rows high: (0, 0) gives 20 and (4, 0) gives 230.
        print_a_ = file("a.bmp", testing::bitmap_bytes(96, 80, [](int x, int y) {
                            return static_cast<std::uint8_t>((x / 4 + y / 6) % 2 ? 230 : 20);
                        }));
        // A different pattern from print_a_, so the fake detector gives it a different template.
        print_b_ = file("b.bmp", testing::bitmap_bytes(96, 80, [](int x, int y) {
                            return static_cast<std::uint8_t>((x * x + y * 3) % 7 < 3 ? 240 : 10);
                        }));
        // Ten bytes are too short to be a bitmap, so loading fails with the read warning.
        ten_bytes_ = file("ten.bmp", std::vector<std::uint8_t>(10, 'B'));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const auto path = dir_ / name;
        testing::write_file(path, bytes);
        return path.string();
    }
    // The answer must be queued before the command, because the command's dialog takes it from the
    // queue.
    bool enroll(const std::string& path)
    {
        ui_.answers.push_back(path);
        return session_.on_enroll();
    }
    bool verify(const std::string& path)
    {
        ui_.answers.push_back(path);
        return session_.on_verify();
    }

    std::filesystem::path dir_;
    std::string print_a_, print_b_, ten_bytes_;
    FakeUi ui_;
    // Declared after ui_, so ui_ is already constructed when Session takes it.
    Session session_{ui_, fake_detect};
};

TEST_F(SessionTest, VerifyBeforeAnyEnrollIsRefusedWithoutDialog)
{
    // With nothing enrolled, Verify is refused before any dialog opens.
    EXPECT_FALSE(verify(print_a_));
    EXPECT_EQ(ui_.dialogs, 0);
    EXPECT_EQ(ui_.messages, (std::vector<ShownMessage>{{kRefused, "Ridgewise", MessageIcon::none}}));
}

TEST_F(SessionTest, CancelledDialogsChangeNothing)
{
    // With no answers queued, choose_file returns nullopt, which counts as a cancel.
    EXPECT_FALSE(session_.on_open_image());
    EXPECT_FALSE(session_.on_enroll());
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_FALSE(session_.record().image_loaded);
    EXPECT_EQ(session_.enrolled_count(), 0);

    ASSERT_TRUE(enroll(print_a_));
    const auto before = session_.record().pixels;
    ui_.messages.clear();
    // After a successful enrollment, cancelled Verify and Enroll must leave the pixels, names,
    // count and overlay as they were.
    EXPECT_FALSE(session_.on_verify());
    EXPECT_FALSE(session_.on_enroll());
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(session_.record().pixels, before);
    EXPECT_EQ(session_.record().tested_name, "");
    EXPECT_EQ(session_.record().enrolled_name, print_a_);
    EXPECT_EQ(session_.enrolled_count(), 1);
    EXPECT_TRUE(session_.overlay_visible());
    // Every dialog opened gets the same filter string.
    for (const auto& filter : ui_.filters)
        EXPECT_EQ(filter, "BitMap Image(*.bmp)|*.bmp|All Files(*.*)|*.*||");
}

TEST_F(SessionTest, TenByteFileInEnrollShowsBothMessagesAndEnrollsNothing)
{
    // The read warning comes first, then the Enroll follow-up naming the file.
    EXPECT_FALSE(enroll(ten_bytes_));
    EXPECT_EQ(ui_.messages, (std::vector<ShownMessage>{{kCantRead1, "Warning", MessageIcon::error},
                                                       {ten_bytes_ + "\nEnrollment 'NOT' Complete",
                                                        "Ridgewise", MessageIcon::none}}));
    EXPECT_EQ(session_.enrolled_count(), 0);
    // The failed path is still recorded as the image path, though nothing is enrolled.
    EXPECT_EQ(session_.record().image_path, ten_bytes_);
    EXPECT_EQ(session_.record().enrolled_name, "");
    ui_.messages.clear();
    EXPECT_FALSE(verify(print_a_));
    EXPECT_EQ(ui_.messages.at(0).text, kRefused);
}

TEST_F(SessionTest, FailedEnrollKeepsEarlierEnrollmentAndItsName)
{
    ASSERT_TRUE(enroll(print_a_));
    // A copy taken before the failed enroll, to compare the store against afterwards.
    const EnrolledStore enrolled = session_.enrolled_store();
    EXPECT_FALSE(enroll(ten_bytes_));
    EXPECT_EQ(session_.enrolled_count(), 1);
    EXPECT_EQ(session_.record().enrolled_name, print_a_);
    EXPECT_EQ(session_.enrolled_store().count, enrolled.count);

    ui_.messages.clear();
    ASSERT_TRUE(verify(print_a_));
    // Passes only for the verified form of the text, where "::( " has no space before the
    // parenthesis (see ScoreSixIsVerifiedAndFiveIsNot).
    EXPECT_NE(ui_.messages.back().text.find("Enrolled FingerPrint::( " + print_a_ + ")"), std::string::npos);
}

TEST_F(SessionTest, TenByteFileInVerifyShowsBothMessagesAndKeepsEnrollment)
{
    ASSERT_TRUE(enroll(print_a_));
    const int enrolled_count = session_.enrolled_store().count;
    ui_.messages.clear();

    EXPECT_FALSE(verify(ten_bytes_));
    EXPECT_EQ(ui_.messages,
              (std::vector<ShownMessage>{{kCantRead1, "Warning", MessageIcon::error},
                                         {kVerificationFailed, "Ridgewise", MessageIcon::none}}));
    EXPECT_EQ(session_.enrolled_count(), 1);
    EXPECT_EQ(session_.enrolled_store().count, enrolled_count);
    // A failed Verify leaves the score at 0.
    EXPECT_EQ(session_.match_score(), 0);

    ui_.messages.clear();
    ASSERT_TRUE(verify(print_a_));
    EXPECT_EQ(ui_.messages.back().caption, "Matching Result");
    EXPECT_TRUE(is_verified(session_.match_score()));
}

TEST_F(SessionTest, EnrollThenVerifySameFileNamesItTwiceAndVerifies)
{
    ASSERT_TRUE(enroll(print_a_));
    EXPECT_EQ(ui_.messages.back(),
              (ShownMessage{print_a_ + "\nEnrollment Complete", "Ridgewise", MessageIcon::none}));
    EXPECT_EQ(session_.enrolled_count(), 1);
    EXPECT_TRUE(session_.overlay_visible());
    // The wait cursor was already gone when the message was shown.
    EXPECT_FALSE(ui_.wait_on_during_message);

    ASSERT_TRUE(verify(print_a_));
    EXPECT_EQ(ui_.messages.back(),
              (ShownMessage{verification_result_text(session_.match_score(), print_a_, print_a_),
                            "Matching Result", MessageIcon::information}));
    EXPECT_TRUE(is_verified(session_.match_score()));
    EXPECT_EQ(session_.enrolled_count(), 1);
    // Every begin_wait_cursor was matched by an end.
    EXPECT_EQ(ui_.wait_depth, 0);
    EXPECT_FALSE(ui_.wait_on_during_message);

    ASSERT_TRUE(verify(print_b_));
    EXPECT_FALSE(is_verified(session_.match_score()));
    EXPECT_EQ(session_.record().enrolled_name, print_a_);
    EXPECT_EQ(session_.record().tested_name, print_b_);
}

TEST_F(SessionTest, EnrollAndVerifyLeaveBinarizedImageInTheirTints)
{
    ASSERT_TRUE(enroll(print_a_));
    const ImageRecord& record = session_.record();
    for (std::uint8_t v : record.pixels) ASSERT_TRUE(v == 0 || v == 255);
    // The colour table starts at offset 40 of info, with entries ordered blue, green, red. The
    // enroll tint puts 235 blue and 0 green in entry 0, and the verify tint swaps them.
    EXPECT_EQ(record.info[40 + 0], 235);  // entry 0 blue
    EXPECT_EQ(record.info[40 + 1], 0);    // green
    ASSERT_TRUE(verify(print_b_));
    EXPECT_EQ(record.info[40 + 0], 0);
    EXPECT_EQ(record.info[40 + 1], 235);
}

TEST(VerificationResult, ScoreSixIsVerifiedAndFiveIsNot)
{
    // Score 6 is the first verified score. The two texts also differ in spacing after "Enrolled
    // FingerPrint::".
    EXPECT_EQ(verification_result_text(6, "C:\\a.bmp", "C:\\b.bmp"),
              "Enrolled FingerPrint::( C:\\a.bmp)\n***\nTested FingerPrint:: (C:\\b.bmp)\n***\n"
              "Result: ***( VERIFIED )***\n\n\nThanks very much for interest to evaluate Ridgewise");
    EXPECT_EQ(verification_result_text(5, "C:\\a.bmp", "C:\\b.bmp"),
              "Enrolled FingerPrint:: (C:\\a.bmp)\n***\nTested FingerPrint:: (C:\\b.bmp)\n***\n"
              "Result: ***( NOT VERIFIED )***\n\n\nThanks very much for interest to evaluate Ridgewise");
    // Names are inserted as literal text, so format specifiers in them are left as they are.
    EXPECT_EQ(verification_result_text(0, "%s", "%d"),
              "Enrolled FingerPrint:: (%s)\n***\nTested FingerPrint:: (%d)\n***\n"
              "Result: ***( NOT VERIFIED )***\n\n\nThanks very much for interest to evaluate Ridgewise");
}

TEST_F(SessionTest, OpenShowsImageWithoutTouchingEnrollment)
{
    ASSERT_TRUE(enroll(print_a_));
    ui_.answers.push_back(print_b_);
    ASSERT_TRUE(session_.on_open_image());
    // Opening an image hides the overlay and resets its scale to 1.
    EXPECT_FALSE(session_.overlay_visible());
    EXPECT_EQ(session_.overlay_scale(), 1.0f);
    EXPECT_EQ(session_.record().image_path, print_b_);
    EXPECT_EQ(session_.record().enrolled_name, print_a_);
    EXPECT_EQ(session_.enrolled_count(), 1);
    EXPECT_EQ(ui_.messages.size(), 1u);  // only the enrollment's
}

TEST_F(SessionTest, DetectionFailureShowsOnlyTheFollowUpAndLeavesEveryResultAlone)
{
    // A 4 x 6 image is under fake_detect's 8 x 8 minimum, so detection returns -80.
    const std::string tiny = file("tiny.bmp", testing::bitmap_bytes(4, 6, [](int, int) { return 9; }));
    ASSERT_TRUE(enroll(print_a_));
    ASSERT_TRUE(verify(print_b_));
    const int score = session_.match_score();
    const int tested_count = session_.tested_store().count;
    ui_.messages.clear();

    // Only the follow-up message appears; there is no warning of its own.
    EXPECT_FALSE(enroll(tiny));
    // No message text of its own in the window: the reason is kept for the command line.
    EXPECT_EQ(
        ui_.messages,
        (std::vector<ShownMessage>{{tiny + "\nEnrollment 'NOT' Complete", "Ridgewise", MessageIcon::none}}));
    EXPECT_EQ(session_.detection_status(), -80);
    EXPECT_FALSE(session_.has_detector_outputs());
    EXPECT_TRUE(session_.minutiae().empty());
    EXPECT_FALSE(session_.overlay_visible());
    EXPECT_EQ(session_.enrolled_count(), 1);
    EXPECT_EQ(session_.record().enrolled_name, print_a_);
    EXPECT_EQ(session_.tested_store().count, tested_count);
    EXPECT_EQ(session_.match_score(), score);
    EXPECT_EQ(ui_.wait_depth, 0);
    EXPECT_FALSE(ui_.wait_on_during_message);

    ui_.messages.clear();
    EXPECT_FALSE(verify(tiny));
    EXPECT_EQ(ui_.messages,
              (std::vector<ShownMessage>{{kVerificationFailed, "Ridgewise", MessageIcon::none}}));
    EXPECT_EQ(session_.detection_status(), -80);
    EXPECT_EQ(session_.match_score(), score);
    // The pixels are smoothed grey, never a stale binarized image.
    EXPECT_EQ(session_.record().pixels, std::vector<std::uint8_t>(4 * 6, 9));
    ASSERT_TRUE(verify(print_b_));
    EXPECT_EQ(session_.detection_status(), 0);
}

TEST(DetectionFailureText, SaysWhy)
{
    // Several codes share one text: -80 and -582 mean too small, and the listed codes mean a
    // failed allocation. Any other code, such as -591, falls back to showing its number.
    EXPECT_EQ(detection_failure_text(-80), "The image is too small to find minutiae in.");
    EXPECT_EQ(detection_failure_text(-582), "The image is too small to find minutiae in.");
    EXPECT_EQ(detection_failure_text(-432), "Not enough memory to find minutiae.");
    // Every stage's code for a failed allocation says so, not just a number.
    for (const int code :
         {-10,  -11,  -12,  -20,  -21,  -22,  -23,  -24,  -30,  -33,  -34,  -81,  -91,  -160, -170,
          -180, -181, -182, -183, -230, -251, -253, -290, -310, -311, -390, -410, -411, -430, -431,
          -432, -520, -530, -550, -551, -552, -580, -590, -600, -610, -630, -640, -650, -660, -661}) {
        EXPECT_EQ(detection_failure_text(code), "Not enough memory to find minutiae.") << code;
    }
    EXPECT_EQ(detection_failure_text(-591), "Minutiae detection failed (code -591).");
}

TEST_F(SessionTest, StepCommandsOutOfOrderDoNothingHarmful)
{
    // Nothing loaded, nothing detected, nothing built.
    session_.step_smooth();
    session_.step_detect();
    session_.step_border_filter();
    session_.step_build_template();
    session_.step_enroll_template();
    session_.step_idle();
    session_.step_match();
    EXPECT_FALSE(session_.has_detector_outputs());
    EXPECT_EQ(session_.tested_store().count, 0);
    EXPECT_EQ(session_.enrolled_store().count, 0);
    EXPECT_EQ(session_.enrolled_count(), 0);
    EXPECT_EQ(session_.match_score(), 0);
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(ui_.wait_depth, 0);

    // A detector run of a larger image must not be applied to a smaller one.
    const std::string small =
        file("small.bmp",
             testing::bitmap_bytes(40, 30, [](int x, int) { return static_cast<std::uint8_t>(x * 6); }));
    ASSERT_TRUE(enroll(print_a_));
    const TestedStore tested = session_.tested_store();
    ui_.answers.push_back(small);
    ASSERT_TRUE(session_.on_open_image());
    session_.step_border_filter();
    session_.step_build_template();
    EXPECT_EQ(session_.tested_store().count, tested.count);
    // The first tested entry is unchanged too, not only the count.
    EXPECT_EQ(session_.tested_store().entries[0].x, tested.entries[0].x);

    // In order, the steps make a full enrollment without touching the count.
    session_.step_detect();
    session_.step_border_filter();
    session_.step_build_template();
    session_.step_enroll_template();
    session_.step_match();
    EXPECT_EQ(session_.enrolled_count(), 1);
    EXPECT_EQ(session_.enrolled_store().count, session_.tested_store().count);
    EXPECT_TRUE(is_verified(session_.match_score()));
    EXPECT_EQ(ui_.wait_depth, 0);
}

TEST_F(SessionTest, DispatcherReportsExceptionsAndEndsTheCommand)
{
    struct Case {
        std::function<void()> command;
        ShownMessage shown;
    };
    // bad_alloc gives a warning, any other exception gives an error, and a command that returns
    // normally shows nothing.
    const std::vector<Case> cases{
        {[] { throw std::bad_alloc(); }, {"Out of memory.", "Ridgewise", MessageIcon::warning}},
        {[] { throw std::runtime_error("boom"); }, {"Command failed.", "Ridgewise", MessageIcon::error}},
        {[] {}, {}},
    };
    for (const Case& c : cases) {
        ui_.messages.clear();
        const bool ran = run_command(ui_, c.command);
        // run_command returns true exactly when no report is expected.
        EXPECT_EQ(ran, c.shown.text.empty());
        if (!ran) {
            EXPECT_EQ(ui_.messages, std::vector<ShownMessage>{c.shown});
        }
    }
}

TEST_F(SessionTest, MissingFileIsAFileErrorWithoutFollowUp)
{
    // A file that does not exist gives one error naming the path, with no Enroll follow-up.
    const std::string missing = (dir_ / "missing.bmp").string();
    EXPECT_FALSE(enroll(missing));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].caption, "Ridgewise");
    EXPECT_EQ(ui_.messages[0].icon, MessageIcon::error);
    EXPECT_NE(ui_.messages[0].text.find(missing), std::string::npos);
    EXPECT_EQ(session_.record().image_path, missing);
    EXPECT_EQ(session_.enrolled_count(), 0);
}

}  // namespace
}  // namespace ridgewise

namespace ridgewise {
namespace {

// The whole pipeline on the bundled sample prints: two impressions of one
// finger verify, another finger does not, and a print verifies against itself.
TEST(SessionPipeline, SamplePrintsVerifyAgainstTheirOwnFingerOnly)
{
    // RIDGEWISE_SOURCE_DIR comes from the build; the test is skipped when the samples are absent.
    const std::filesystem::path samples = std::filesystem::path(RIDGEWISE_SOURCE_DIR) / "samples";
    if (!std::filesystem::exists(samples / "101_1.bmp")) GTEST_SKIP() << "no samples in " << samples;
    testing::FakeUi ui;
    // Constructed without a detector argument, unlike the fixture's session.
    Session session(ui);
    const std::string first = (samples / "101_1.bmp").string();
    // Enroll takes the first answer; the three Verifies take the same print, a second impression
    // of its finger, and a print of another finger.
    ui.answers = {first, first, (samples / "101_2.bmp").string(), (samples / "102_1.bmp").string()};
    ASSERT_TRUE(session.on_enroll());
    EXPECT_GT(session.enrolled_store().count, 0);
    EXPECT_FALSE(session.minutiae().empty());
    // Expected outcomes in the order the answers were queued.
    const std::vector<bool> expected{true, true, false};
    for (bool verified : expected) {
        ASSERT_TRUE(session.on_verify());
        EXPECT_EQ(is_verified(session.match_score()), verified) << ui.messages.back().text;
        EXPECT_EQ(ui.messages.back().text,
                  verification_result_text(session.match_score(), first, session.record().tested_name));
    }
}

}  // namespace
}  // namespace ridgewise

namespace ridgewise {
namespace {

TEST_F(SessionTest, OtherImageFormatsEnrollLikeTheirBitmapTwin)
{
    // The same picture as print_a_, as a binary PGM (rows top-down).
    std::string pgm = "P5\n96 80\n255\n";
    // PGM stores rows top-down while stored bitmap row 0 is the bottom, so rows are written from
    // 79 down to 0 to give the same picture.
    for (int row = 79; row >= 0; --row)
        for (int x = 0; x < 96; ++x) pgm += static_cast<char>((x / 4 + row / 6) % 2 ? 230 : 20);
    const std::string pgm_path = file("a.pgm", std::vector<std::uint8_t>(pgm.begin(), pgm.end()));
    ASSERT_TRUE(enroll(pgm_path));
    ASSERT_TRUE(verify(print_a_));
    EXPECT_TRUE(is_verified(session_.match_score()));

    const std::string gif =
        file("c.gif", std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
    ui_.messages.clear();
    EXPECT_FALSE(enroll(gif));
    ASSERT_EQ(ui_.messages.size(), 2u);
    EXPECT_NE(ui_.messages[0].text.find(gif), std::string::npos);
    EXPECT_EQ(ui_.messages[1].text, gif + "\nEnrollment 'NOT' Complete");
    EXPECT_EQ(session_.record().enrolled_name, pgm_path);
}

}  // namespace
}  // namespace ridgewise

namespace ridgewise {
namespace {

// Reuses SessionTest's files and fake detector.
class ElasticSessionTest : public SessionTest {};

// Chosen, the elastic matcher decides Verify and its box shows the calibrated
// score with its false-match rate; the box keeps the program's own lines.
TEST_F(ElasticSessionTest, VerifyWithTheElasticMatcherShowsScoreAndRate)
{
    // The matcher is chosen before Enroll, so the elastic template is built from the enrolled
    // print.
    session_.set_matcher(MatcherKind::elastic);
    ASSERT_TRUE(enroll(print_a_));
    // 40 is the fixed number of minutiae fake_detect places.
    EXPECT_EQ(session_.enrolled_elastic().minutiae.size(), 40u);
    ui_.messages.clear();
    ASSERT_TRUE(verify(print_a_));
    const std::string same = ui_.messages.back().text;
    EXPECT_EQ(ui_.messages.back().caption, "Matching Result");
    EXPECT_EQ(ui_.messages.back().icon, MessageIcon::information);
    EXPECT_NE(same.find("Result: ***( VERIFIED )***"), std::string::npos) << same;
    EXPECT_GE(session_.elastic_score(), 40.0);
    char figures[64];
    // The score appears in the text with one decimal place.
    std::snprintf(figures, sizeof figures, "Elastic matcher score %.1f", session_.elastic_score());
    EXPECT_NE(same.find(figures), std::string::npos) << same;
    EXPECT_NE(same.find("(false-match rate 1 in "), std::string::npos) << same;
    // 40.0 is the decision threshold, whose rate is printed next to it.
    EXPECT_NE(same.find("threshold 40.0, 1 in 10,000)"), std::string::npos) << same;
    EXPECT_EQ(session_.elastic_pairs().size(), 40u);

    ASSERT_TRUE(verify(print_b_));
    const std::string other = ui_.messages.back().text;
    EXPECT_NE(other.find("Result: ***( NOT VERIFIED )***"), std::string::npos) << other;
    EXPECT_LT(session_.elastic_score(), 40.0);
    // The neighbour matcher's score is left as the last neighbour Verify had it.
    EXPECT_EQ(session_.match_score(), 0);
}

TEST(ElasticResultText, OddsKeepThreeDigits)
{
    // The odds are the inverse rate, kept to three significant digits with thousands separators.
    // For example, 1 / 8.1234e-5 is about 12,310, which becomes 12,300. A rate above 1 still reads
    // 1 in 1, and a rate of 0 gets its own text.
    EXPECT_EQ(false_match_odds(1e-4), "1 in 10,000");
    EXPECT_EQ(false_match_odds(8.1234e-5), "1 in 12,300");
    EXPECT_EQ(false_match_odds(0.5), "1 in 2");
    EXPECT_EQ(false_match_odds(3.0), "1 in 1");
    EXPECT_EQ(false_match_odds(0.0), "1 in more than 10,000,000,000");
}

}  // namespace
}  // namespace ridgewise
