// The program-wide state of Ridgewise and the commands that change it: Open,
// Enroll, Verify and the single pipeline steps. It talks to the user only
// through a UserInterface, so the window, the CLI and the tests share it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "detect/records.h"
#include "elastic/calibration.h"
#include "elastic/elastic_matcher.h"
#include "elastic/elastic_template.h"
#include "image/bitmap.h"
#include "image/prepare.h"
#include "match/match_score.h"
#include "match/matcher_choice.h"
#include "match/neighbour_template.h"
#include "workflow/user_interface.h"

namespace ridgewise {

// A score of 6 or more is "VERIFIED".
inline bool is_verified(int score)
{
    return score >= kVerificationThreshold;
}

// The result message for `score`, naming both prints.
std::string verification_result_text(int score, std::string_view enrolled, std::string_view tested);

// The warning that tells why minutiae detection failed with `status`.
std::string detection_failure_text(int status);

class Session {
  public:
    // `detect` runs the minutiae detector; the default is the real one.
    explicit Session(UserInterface& ui, Detector detect = Detector{});

    // Command handlers. Each returns true when it ran to its end (a shown
    // image, a kept enrollment, a verification result) and false when it
    // stopped early (cancelled, refused or failed, after saying why).
    bool on_open_image();
    bool on_enroll();
    bool on_verify();

    // Single pipeline stages on whatever state the last command left. Nothing
    // sends them from the menus; each silently does nothing when what it
    // needs is missing.
    void step_smooth();
    void step_detect();
    void step_border_filter();
    void step_enroll_template();
    void step_build_template();
    void step_idle() {}
    void step_match();

    const ImageRecord& record() const { return record_; }
    // The detector's current minutiae, empty when there is no detector run.
    std::span<const Minutia> minutiae() const;
    bool has_detector_outputs() const { return outputs_ != nullptr; }
    const DetectorOutput* detector_outputs() const { return outputs_.get(); }
    // Which matcher Verify uses (the neighbour matcher unless chosen), and the
    // elastic threshold it decides with. Enroll keeps both templates either way.
    void set_matcher(MatcherKind kind) { matcher_ = kind; }
    MatcherKind matcher() const { return matcher_; }
    void set_elastic_threshold(double score) { elastic_threshold_ = score; }
    double elastic_threshold() const { return elastic_threshold_; }
    const ElasticTemplate& tested_elastic() const { return tested_elastic_; }
    const ElasticTemplate& enrolled_elastic() const { return enrolled_elastic_; }
    // The last elastic Verify: calibrated score and the minutiae it paired
    // (probe = tested, candidate = enrolled).
    double elastic_score() const { return elastic_result_.score; }
    const std::vector<ElasticPair>& elastic_pairs() const { return elastic_result_.pairs; }
    const TestedStore& tested_store() const { return tested_store_; }
    const EnrolledStore& enrolled_store() const { return enrolled_store_; }
    int enrolled_count() const { return enrolled_count_; }
    bool overlay_visible() const { return overlay_visible_; }
    float overlay_scale() const { return overlay_scale_; }
    int match_score() const { return match_score_; }
    // The detector's status in the last Enroll or Verify: 0 when it found
    // minutiae or did not run, else why it failed (detection_failure_text).
    int detection_status() const { return detection_status_; }

  private:
    // Loads the image at `path` into the record. On failure shows why and
    // returns false; `follow_up` tells whether the command may add its own
    // message (not after a file error, which ends a command by itself).
    bool load(const std::string& path, bool& follow_up);
    // Steps shared by Enroll and Verify once the image is loaded: smoothing,
    // detection, border filter and the tested template. Returns the
    // detector's status; nothing past detection runs when it failed.
    int extract_template();
    class WaitCursor;
    // Enroll's and Verify's common steps: load the chosen file, show it as
    // stored, then extract its template under the wait cursor. On failure
    // says why, adds the command's follow-up `not_done` where one belongs,
    // and returns false.
    bool load_and_extract(const std::string& path, WaitCursor& wait, const std::function<void()>& not_done);
    bool outputs_fit_image() const;
    void show(std::string_view text, std::string_view caption, MessageIcon icon);

    UserInterface& ui_;
    Detector detect_;

    ImageRecord record_;
    std::vector<std::uint8_t> detector_input_;
    std::unique_ptr<DetectorOutput> outputs_;
    TestedStore tested_store_;
    EnrolledStore enrolled_store_;
    int enrolled_count_ = 0;
    bool overlay_visible_ = false;
    float overlay_scale_ = 1.0f;
    int match_score_ = 0;
    int detection_status_ = 0;
    MatcherKind matcher_ = MatcherKind::neighbour;
    double elastic_threshold_ = kElasticDefaultThreshold;
    ElasticTemplate tested_elastic_;
    ElasticTemplate enrolled_elastic_;
    ElasticResult elastic_result_;
};

}  // namespace ridgewise
