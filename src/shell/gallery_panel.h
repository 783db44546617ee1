// The gallery beside the print: open a gallery file, list its ids, enroll the
// current print, verify it against an id, identify it among all. Gallery work
// runs on a worker thread with a progress bar and can be cancelled.
#pragma once

#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "elastic/calibration.h"
#include "gallery/template_file.h"
#include "match/matcher_choice.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace ridgewise::shell {

// How the panel scores prints: the chosen matcher and, for the elastic one,
// the threshold Verify decides with.
struct GalleryScoring {
    MatcherKind matcher = MatcherKind::neighbour;
    double elastic_threshold = kElasticDefaultThreshold;

    bool verified(double score) const;
    QString score_text(double score) const;
};

// What a finished gallery job hands back to the panel.
struct GalleryJobResult {
    QString error;  // empty on success
    bool cancelled = false;
    std::optional<std::vector<std::string>> ids;          // the gallery's ids, when read
    QString report;                                       // a sentence for the message line
    std::vector<std::pair<std::string, double>> ranking;  // id and score, best first
    GalleryScoring scoring;                               // how the scores were made
};

class CGalleryPanel : public QWidget {
    Q_OBJECT
  public:
    // `current_print` gives the template of the print processed last, or
    // nothing when there is none.
    using CurrentPrint = std::function<std::optional<StoredTemplate>()>;

    explicit CGalleryPanel(CurrentPrint current_print, QWidget* parent = nullptr);
    ~CGalleryPanel() override;

    QString gallery_path() const { return path_; }
    bool busy() const { return worker_.joinable(); }
    QStringList ids() const;
    QString message() const;

    // The matcher later comparisons use.
    void set_scoring(const GalleryScoring& scoring) { scoring_ = scoring; }
    const GalleryScoring& scoring() const { return scoring_; }

  public slots:
    // Opens the gallery at `path`, making it first when `create`.
    void open_gallery(const QString& path, bool create);
    void enroll_current(const QString& id);
    void verify_current(const QString& id);
    void identify_current();
    void cancel();

  signals:
    // A job ended, whether it succeeded, failed or was cancelled.
    void job_finished();

  private:
    using Job = std::function<GalleryJobResult(const std::atomic<bool>& cancelled,
                                               const std::function<void(int, int)>& progress)>;
    // Runs `job` off the interface thread; `path` becomes the open gallery
    // when it succeeds. Refused while another job runs.
    void start(const QString& what, const QString& path, Job job);
    void finish(const QString& path, GalleryJobResult result);
    void show_error(const QString& text);
    void show_report(const QString& text);
    std::optional<StoredTemplate> probe();
    void update_buttons();
    void choose_and_open(bool create);

    CurrentPrint current_print_;
    GalleryScoring scoring_;
    QString path_;
    std::thread worker_;
    std::atomic<bool> cancelled_{false};

    QLabel* path_label_;
    QListWidget* id_list_;
    QLineEdit* id_edit_;
    QPushButton* open_button_;
    QPushButton* new_button_;
    QPushButton* enroll_button_;
    QPushButton* verify_button_;
    QPushButton* identify_button_;
    QPushButton* cancel_button_;
    QProgressBar* progress_;
    QLabel* message_;
    QTreeWidget* results_;
};

}  // namespace ridgewise::shell
