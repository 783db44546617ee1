#include "workflow/session.h"

#include <string>
#include <utility>

#include "image/detector.h"
#include "image/image_formats.h"
#include "image/tint.h"
#include "match/border_filter.h"
#include "workflow/elastic_result.h"
#include "workflow/messages.h"

namespace ridgewise {

namespace {

using namespace messages;

// Keeps the wait cursor on while a command works, and takes it off again
// even when the command ends with an exception.
}  // namespace

// Shown from the start of processing to just before a command's last message,
// and never left on, whatever ends the command.
class Session::WaitCursor {
  public:
    explicit WaitCursor(UserInterface& ui) : ui_(ui) {}
    ~WaitCursor() { end(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void begin()
    {
        if (!on_) ui_.begin_wait_cursor();
        on_ = true;
    }
    void end()
    {
        if (on_) ui_.end_wait_cursor();
        on_ = false;
    }

  private:
    UserInterface& ui_;
    bool on_ = false;
};

std::string verification_result_text(int score, std::string_view enrolled, std::string_view tested)
{
    return fill_in(is_verified(score) ? kVerified : kNotVerified, {enrolled, tested});
}

std::string detection_failure_text(int status)
{
    if (is_image_too_small_status(status)) return std::string(kImageTooSmall);
    if (is_out_of_memory_status(status)) return std::string(kDetectionNoMemory);
    return fill_in(kDetectionFailed, {std::to_string(status)});
}

Session::Session(UserInterface& ui, Detector detect)
    : ui_(ui), detect_(detect ? std::move(detect) : find_minutiae_detector())
{
}

std::span<const Minutia> Session::minutiae() const
{
    if (!outputs_) return {};
    return outputs_->minutiae.items();
}

bool Session::load(const std::string& path, bool& follow_up)
{
    // Bitmaps of the program's own shape load exactly as always; other formats are converted.
    const LoadResult result = ui_.load_image(record_, path);
    follow_up = result.status != LoadStatus::file_error;
    if (!result.ok()) {
        ui_.show_message(result.message, result.is_warning() ? kWarningCaption : kApplicationTitle,
                         MessageIcon::error);
        return false;
    }
    ui_.set_scroll_size(record_.scroll_size.cx, record_.scroll_size.cy);
    return true;
}

int Session::extract_template()
{
    // The smoothing asks for a repaint that shows whatever ends up in the
    // pixels: the binarized image, or the smoothed one after a failure.
    const int status = prepare_and_detect(record_, detector_input_, outputs_, detect_);
    ui_.request_repaint(false);
    if (status != 0) return status;
    filter_border_minutiae(outputs_->minutiae, record_.pixels, record_.width, record_.height);
    build_tested_template(outputs_->minutiae, record_.pixels, record_.width, record_.height, tested_store_);
    tested_elastic_ = make_elastic_template(*outputs_);
    return 0;
}

bool Session::load_and_extract(const std::string& path, WaitCursor& wait,
                               const std::function<void()>& not_done)
{
    detection_status_ = 0;
    bool follow_up = false;
    if (!load(path, follow_up)) {
        if (follow_up) not_done();
        return false;
    }
    overlay_visible_ = false;
    ui_.request_repaint(false);

    wait.begin();
    ui_.request_repaint(true);
    ui_.repaint_now();
    detection_status_ = extract_template();
    if (detection_status_ != 0) {
        // The window shows only the command's follow-up; the reason is kept
        // for the command line to say.
        wait.end();
        not_done();
        return false;
    }
    return true;
}

bool Session::on_open_image()
{
    const auto chosen = ui_.choose_file(kBitmapFileFilter);
    if (!chosen) return false;
    // Open shows an image and nothing more: the enrolled name and the
    // overlay scale stay as they are.
    record_.image_path = *chosen;
    bool follow_up = false;
    if (!load(record_.image_path, follow_up)) return false;
    ui_.request_repaint(false);
    overlay_visible_ = false;
    ui_.repaint_now();
    ui_.request_repaint(true);
    return true;
}

bool Session::on_enroll()
{
    const auto chosen = ui_.choose_file(kBitmapFileFilter);
    if (!chosen) return false;
    // The enrolled name changes only when the enrollment completes, so that a
    // failed Enroll never lends its file's name to the earlier template.
    const std::string path = *chosen;
    const auto not_complete = [&] {
        ui_.show_message(fill_in(kEnrollmentNotComplete, {path}), kApplicationTitle, MessageIcon::none);
    };
    record_.image_path = path;
    WaitCursor wait(ui_);
    if (!load_and_extract(record_.image_path, wait, not_complete)) return false;
    overlay_visible_ = true;
    apply_tint(record_.colour_table(), Tint::enroll);
    enroll_tested_template(tested_store_, enrolled_store_);
    enrolled_elastic_ = tested_elastic_;
    ++enrolled_count_;
    record_.enrolled_name = path;
    wait.end();
    ui_.show_message(fill_in(kEnrollmentComplete, {record_.enrolled_name}), kApplicationTitle,
                     MessageIcon::none);
    return true;
}

bool Session::on_verify()
{
    if (enrolled_count_ == 0) {
        ui_.show_message(kNothingEnrolled, kApplicationTitle, MessageIcon::none);
        return false;
    }
    const auto chosen = ui_.choose_file(kBitmapFileFilter);
    if (!chosen) return false;
    const auto failed = [&] { ui_.show_message(kVerificationFailed, kApplicationTitle, MessageIcon::none); };
    record_.tested_name = *chosen;
    WaitCursor wait(ui_);
    if (!load_and_extract(record_.tested_name, wait, failed)) return false;
    overlay_visible_ = true;
    apply_tint(record_.colour_table(), Tint::verify);
    if (matcher_ == MatcherKind::elastic) {
        elastic_result_ = elastic_match(tested_elastic_, enrolled_elastic_);
        wait.end();
        ui_.show_message(elastic_result_text(elastic_result_.score, elastic_threshold_, record_.enrolled_name,
                                             record_.tested_name),
                         kMatchingResultCaption, MessageIcon::information);
        return true;
    }
    match_score_ = match_templates(tested_store_, enrolled_store_);
    if (match_score_ < 0) match_score_ = 0;
    wait.end();
    ui_.show_message(verification_result_text(match_score_, record_.enrolled_name, record_.tested_name),
                     kMatchingResultCaption, MessageIcon::information);
    return true;
}

bool Session::outputs_fit_image() const
{
    return outputs_ && record_.image_loaded && outputs_->bw == record_.width &&
           outputs_->bh == record_.height;
}

void Session::step_smooth()
{
    if (!record_.image_loaded) return;
    smooth_image(record_);
    ui_.request_repaint(false);
}

void Session::step_detect()
{
    if (!record_.image_loaded) return;
    prepare_and_detect(record_, detector_input_, outputs_, detect_);
    ui_.request_repaint(false);
}

void Session::step_border_filter()
{
    if (!outputs_fit_image()) return;
    filter_border_minutiae(outputs_->minutiae, record_.pixels, record_.width, record_.height);
}

void Session::step_build_template()
{
    if (!outputs_fit_image()) return;
    build_tested_template(outputs_->minutiae, record_.pixels, record_.width, record_.height, tested_store_);
}

void Session::step_enroll_template()
{
    enroll_tested_template(tested_store_, enrolled_store_);
}

void Session::step_match()
{
    // The stores always keep their invariants, so matching is safe in any
    // order; an invalid store would only give a negative score.
    match_score_ = match_templates(tested_store_, enrolled_store_);
}

}  // namespace ridgewise
