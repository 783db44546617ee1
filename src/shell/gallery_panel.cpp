/*
 * Runs gallery work for the panel off the interface thread. Each action checks its input on the
 * interface thread, then packs copies of the gallery file name, the current print's template and
 * the scoring into a job. `start` runs that job on `worker_`, sends progress back through queued
 * calls, and posts the result to `finish`. `finish` joins the thread and updates the id list, the
 * results and the message line. The thread and the panel share `cancelled_`, and `worker_` stays
 * joinable from `start` until `finish`, which is what `busy()` reports.
 */
#include "shell/gallery_panel.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>

#include "elastic/elastic_matcher.h"
#include "gallery/gallery_db.h"
#include "match/match_score.h"
#include "match/prepared_template.h"

namespace ridgewise::shell {

namespace {

// Identify keeps at most this many of the best scores in its ranking; 25 scored prints still show
// only the top 10.
constexpr std::size_t kShownCandidates = 10;

// Thrown inside the gallery walk to stop it early on cancel. It is not a std::exception, so only
// identify's own catch handles it, and `start` never reports it as an error.
struct Cancelled {};

QString quoted_id(const std::string& id)
{
    return QString("\"%1\"").arg(QString::fromStdString(id));
}

// The word depends on the scoring's matcher, so one score can verify under one matcher and fail
// under the other.
QString verdict(const GalleryScoring& scoring, double score)
{
    return scoring.verified(score) ? "VERIFIED" : "NOT VERIFIED";
}

QString no_elastic(const std::string& id)
{
    return QObject::tr(
               "%1 was enrolled without an elastic template: enroll it again, or compare with the "
               "neighbour matcher.")
        .arg(quoted_id(id));
}

// Why the chosen matcher cannot compare the print enrolled as `id`.
QString not_comparable(const GalleryScoring& scoring, const std::string& id)
{
    // An elastic failure means an enrolled print has no elastic template. Any other failure is
    // reported as one enrolled from a minutiae record.
    if (scoring.matcher == MatcherKind::elastic) return no_elastic(id);
    return QObject::
        tr("%1 was enrolled from a finger minutiae record, without the ridge counts the neighbour matcher "
           "compares: compare it with the elastic matcher.")
            .arg(quoted_id(id));
}

// Scores one print against stored ones by the chosen matcher, preparing the
// print once.
class Scorer {
  public:
    // The probe is prepared once here. `score` then reuses one candidate object per matcher for
    // every stored print. `ok_` is false when an elastic probe has no elastic template, or when
    // `prepare_template` returns nonzero.
    Scorer(const GalleryScoring& scoring, const StoredTemplate& print) : scoring_(scoring)
    {
        if (scoring_.matcher == MatcherKind::elastic) {
            if (print.elastic) prepare_elastic(*print.elastic, *elastic_probe_);
            ok_ = print.elastic.has_value();
        } else {
            ok_ = prepare_template(print.store, *neighbour_probe_) == 0;
        }
    }
    // `score` does not check this itself, so callers test `ok()` first, as verify and identify do.
    bool ok() const { return ok_; }

    // Nothing when the stored print lacks what the matcher reads.
    std::optional<double> score(const StoredTemplate& stored)
    {
        if (scoring_.matcher == MatcherKind::elastic) {
            if (!stored.elastic) return std::nullopt;
            prepare_elastic(*stored.elastic, *elastic_candidate_);
            return elastic_score(*elastic_probe_, *elastic_candidate_);
        }
        // Stored templates were checked as they were read.
        if (!stored.has_neighbour || prepare_template(stored.store, *neighbour_candidate_) != 0)
            return std::nullopt;
        // Negative neighbour scores are clamped, so -3 becomes 0 before it turns into a double.
        return std::max(0, match_templates(*neighbour_probe_, *neighbour_candidate_));
    }

  private:
    // Held by value, so the scorer keeps its own copy of the matcher and threshold.
    GalleryScoring scoring_;
    bool ok_ = false;
    std::unique_ptr<PreparedTemplate> neighbour_probe_ = std::make_unique<PreparedTemplate>();
    std::unique_ptr<PreparedTemplate> neighbour_candidate_ = std::make_unique<PreparedTemplate>();
    std::unique_ptr<PreparedElastic> elastic_probe_ = std::make_unique<PreparedElastic>();
    std::unique_ptr<PreparedElastic> elastic_candidate_ = std::make_unique<PreparedElastic>();
};

// Picks singular or plural: 1 gives "1 print enrolled.", while 0 and 7 take the plural form.
QString prints_enrolled_text(std::size_t count)
{
    return count == 1 ? QObject::tr("1 print enrolled.") : QObject::tr("%1 prints enrolled.").arg(count);
}

}  // namespace

// Both tests are inclusive. Elastic scores compare with this scoring's own threshold; neighbour
// scores compare with the fixed `kVerificationThreshold`.
bool GalleryScoring::verified(double score) const
{
    return matcher == MatcherKind::elastic ? score >= elastic_threshold : score >= kVerificationThreshold;
}

// Elastic scores get one decimal and neighbour scores none, so 12.34 shows as "12.3" under elastic
// and "12" under neighbour.
QString GalleryScoring::score_text(double score) const
{
    return QString::number(score, 'f', matcher == MatcherKind::elastic ? 1 : 0);
}

CGalleryPanel::CGalleryPanel(CurrentPrint current_print, QWidget* parent)
    : QWidget(parent), current_print_(std::move(current_print))
{
    setObjectName("galleryPanel");
    path_label_ = new QLabel(tr("No gallery open."), this);
    path_label_->setObjectName("galleryPath");
    path_label_->setWordWrap(true);
    open_button_ = new QPushButton(tr("&Open Gallery..."), this);
    new_button_ = new QPushButton(tr("&New Gallery..."), this);
    id_list_ = new QListWidget(this);
    id_list_->setObjectName("galleryIds");
    auto* id_label = new QLabel(tr("&Id:"), this);
    id_edit_ = new QLineEdit(this);
    id_edit_->setObjectName("galleryId");
    id_edit_->setPlaceholderText(tr("name for the current print"));
    id_label->setBuddy(id_edit_);
    enroll_button_ = new QPushButton(tr("&Enroll Current Print"), this);
    verify_button_ = new QPushButton(tr("&Verify Against Id"), this);
    identify_button_ = new QPushButton(tr("&Identify Current Print"), this);
    cancel_button_ = new QPushButton(tr("&Cancel"), this);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("galleryProgress");
    progress_->setTextVisible(true);
    message_ = new QLabel(this);
    message_->setObjectName("galleryMessage");
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    results_ = new QTreeWidget(this);
    results_->setObjectName("galleryResults");
    results_->setRootIsDecorated(false);
    results_->setHeaderLabels({tr("Rank"), tr("Id"), tr("Score"), tr("Verdict")});
    results_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    // The sub-layouts are created without a parent and then added to the top layout, which takes
    // ownership of them.
    auto* files = new QHBoxLayout;
    files->addWidget(open_button_);
    files->addWidget(new_button_);
    auto* id_row = new QHBoxLayout;
    id_row->addWidget(id_label);
    id_row->addWidget(id_edit_, 1);
    auto* actions = new QGridLayout;
    actions->addWidget(enroll_button_, 0, 0);
    actions->addWidget(verify_button_, 0, 1);
    actions->addWidget(identify_button_, 1, 0);
    actions->addWidget(cancel_button_, 1, 1);
    auto* work = new QHBoxLayout;
    work->addWidget(progress_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(files);
    layout->addWidget(path_label_);
    layout->addWidget(id_list_, 2);
    layout->addLayout(id_row);
    layout->addLayout(actions);
    layout->addLayout(work);
    layout->addWidget(message_);
    layout->addWidget(results_, 3);

    connect(open_button_, &QPushButton::clicked, this, [this] { choose_and_open(false); });
    connect(new_button_, &QPushButton::clicked, this, [this] { choose_and_open(true); });
    // Picking an id in the list copies it into the id edit, so Enroll and Verify act on the
    // selected id.
    connect(id_list_, &QListWidget::currentTextChanged, id_edit_, &QLineEdit::setText);
    connect(enroll_button_, &QPushButton::clicked, this, [this] { enroll_current(id_edit_->text()); });
    connect(verify_button_, &QPushButton::clicked, this, [this] { verify_current(id_edit_->text()); });
    connect(identify_button_, &QPushButton::clicked, this, &CGalleryPanel::identify_current);
    connect(cancel_button_, &QPushButton::clicked, this, &CGalleryPanel::cancel);
    setFocusProxy(id_list_);
    // No gallery is open yet, so only Open and New start enabled.
    update_buttons();
}

// Sets the flag so a running identify stops at its next print. It then joins, because the worker's
// lambda captures `this` and must not outlive the panel.
CGalleryPanel::~CGalleryPanel()
{
    cancelled_ = true;
    if (worker_.joinable()) worker_.join();
}

QStringList CGalleryPanel::ids() const
{
    QStringList ids;
    // Read from the widget, so this is the list the last successful open or enroll filled in.
    for (int i = 0; i < id_list_->count(); ++i) ids << id_list_->item(i)->text();
    return ids;
}

QString CGalleryPanel::message() const
{
    return message_->text();
}

void CGalleryPanel::choose_and_open(bool create)
{
    const QString filter = tr("Ridgewise gallery (*.db *.sqlite);;All files (*)");
    const QString path = create ? QFileDialog::getSaveFileName(this, tr("New Gallery"), QString(), filter)
                                : QFileDialog::getOpenFileName(this, tr("Open Gallery"), QString(), filter);
    // A cancelled file dialog returns an empty path and nothing happens.
    if (!path.isEmpty()) open_gallery(path, create);
}

void CGalleryPanel::open_gallery(const QString& path, bool create)
{
    const std::string file = path.toStdString();
    // The job opens the file itself. A std::exception thrown while opening becomes the job's error
    // in `start`, and the earlier gallery stays open because `path_` only changes on success.
    start(tr("Opening %1").arg(path), path, [file, create](const std::atomic<bool>&, const auto&) {
        Gallery gallery(file, create ? Gallery::OpenMode::create : Gallery::OpenMode::existing);
        GalleryJobResult result;
        result.ids = gallery.ids();
        result.report = prints_enrolled_text(result.ids->size());
        return result;
    });
}

// Runs three checks in order: a gallery is open, a current print exists, and
// `stored_template_problem` finds nothing wrong. Each failure shows its own error and returns
// nothing.
std::optional<StoredTemplate> CGalleryPanel::probe()
{
    if (path_.isEmpty()) {
        show_error(tr("Open a gallery first."));
        return std::nullopt;
    }
    // An empty `CurrentPrint` function is treated as no print, not called.
    std::optional<StoredTemplate> print = current_print_ ? current_print_() : std::nullopt;
    if (!print) {
        show_error(tr("Enroll or Verify a print first: the gallery works with the print processed last."));
        return std::nullopt;
    }
    if (const std::string problem = stored_template_problem(*print); !problem.empty()) {
        show_error(QString::fromStdString(problem));
        return std::nullopt;
    }
    return print;
}

void CGalleryPanel::enroll_current(const QString& id)
{
    if (id.isEmpty()) {
        show_error(tr("Type an id for the print."));
        return;
    }
    const auto print = probe();
    if (!print) return;
    const std::string file = path_.toStdString();
    const std::string name = id.toStdString();
    // Everything the worker needs is captured by value, so the job never reads the panel's
    // members. A duplicate id returns an error without `ids`, which leaves the list untouched.
    start(tr("Enrolling %1").arg(id), path_, [file, name, stored = *print](const auto&, const auto&) {
        Gallery gallery(file, Gallery::OpenMode::existing);
        GalleryJobResult result;
        if (gallery.enroll(name, stored, false) == EnrollOutcome::duplicate) {
            result.error = QObject::tr("%1 is already enrolled; nothing was changed.").arg(quoted_id(name));
            return result;
        }
        result.ids = gallery.ids();
        result.report = QObject::tr("Enrolled the current print as %1.").arg(quoted_id(name));
        return result;
    });
}

void CGalleryPanel::verify_current(const QString& id)
{
    if (id.isEmpty()) {
        show_error(tr("Choose the id to verify against."));
        return;
    }
    const auto print = probe();
    if (!print) return;
    const std::string file = path_.toStdString();
    const std::string name = id.toStdString();
    start(tr("Verifying against %1").arg(id), path_,
          [file, name, tested = *print, scoring = scoring_](const auto&, const auto&) {
              Gallery gallery(file, Gallery::OpenMode::existing);
              GalleryJobResult result;
              result.scoring = scoring;
              const std::optional<StoredTemplate> enrolled = gallery.find(name);
              if (!enrolled) {
                  result.error = QObject::tr("Nothing is enrolled as %1.").arg(quoted_id(name));
                  return result;
              }
              Scorer scorer(scoring, tested);
              // An unusable probe and an enrolled print the matcher cannot read both end in the
              // `not_comparable` message.
              const std::optional<double> score = scorer.ok() ? scorer.score(*enrolled) : std::nullopt;
              if (!score) {
                  result.error = not_comparable(scoring, name);
                  return result;
              }
              // A one-entry ranking makes `finish` replace the results with this single row.
              result.ranking.emplace_back(name, *score);
              result.report = QObject::tr("%1 against %2: score %3.")
                                  .arg(verdict(scoring, *score), quoted_id(name), scoring.score_text(*score));
              return result;
          });
}

void CGalleryPanel::identify_current()
{
    const auto print = probe();
    if (!print) return;
    const std::string file = path_.toStdString();
    start(tr("Identifying"), path_,
          [file, tested = *print, scoring = scoring_](const std::atomic<bool>& cancelled,
                                                      const auto& progress) {
              Gallery gallery(file, Gallery::OpenMode::existing);
              // Read before the walk and used as the progress total.
              const int total = static_cast<int>(gallery.ids().size());
              GalleryJobResult result;
              result.scoring = scoring;
              Scorer scorer(scoring, tested);
              // If the probe itself cannot be prepared, no stored print is scored at all.
              if (!scorer.ok()) {
                  result.error = QObject::tr("The current print has no template this matcher reads.");
                  return result;
              }
              std::vector<std::pair<std::string, double>> scored;
              int done = 0;
              int skipped = 0;
              try {
                  gallery.for_each([&](const std::string& id, const StoredTemplate& stored) {
                      // Cancel is checked before each stored print, so the print being scored when
                      // Cancel is pressed finishes first.
                      if (cancelled) throw Cancelled{};
                      if (const std::optional<double> score = scorer.score(stored))
                          scored.emplace_back(id, *score);
                      else
                          ++skipped;
                      // Skipped prints count as done too, so the bar reaches 100% once every print
                      // has been visited.
                      progress(++done, total);
                  });
              } catch (const Cancelled&) {
                  result.cancelled = true;
                  return result;
              }
              // Best first; equal scores keep the gallery's order.
              std::stable_sort(scored.begin(), scored.end(),
                               [](const auto& a, const auto& b) { return a.second > b.second; });
              // The list is cut only after sorting, so the kept entries are the best ones.
              scored.resize(std::min(scored.size(), kShownCandidates));
              result.ranking = scored;
              // The job reports a match only when the best score verifies. Otherwise, with 7
              // prints, the report reads "Not identified: 7 prints enrolled."
              if (!scored.empty() && scoring.verified(scored.front().second))
                  result.report =
                      QObject::tr("Identified as %1 (score %2).")
                          .arg(quoted_id(scored.front().first), scoring.score_text(scored.front().second));
              else
                  result.report = QObject::tr("Not identified: %1")
                                      .arg(prints_enrolled_text(static_cast<std::size_t>(total)));
              // A note on skipped prints is added to either report, with wording that depends on
              // the matcher.
              if (skipped > 0)
                  result.report +=
                      scoring.matcher == MatcherKind::elastic
                          ? QObject::tr(" %1 without an elastic template were left out.").arg(skipped)
                          : QObject::tr(" %1 enrolled from minutiae records were left out.").arg(skipped);
              return result;
          });
}

// Only sets the flag. Only identify's job reads it, so open, enroll and verify run to their end.
void CGalleryPanel::cancel()
{
    cancelled_ = true;
}

void CGalleryPanel::start(const QString& what, const QString& path, Job job)
{
    // `worker_` stays joinable until `finish` joins it, so a second job is refused until the first
    // one's result has been shown.
    if (busy()) {
        show_error(tr("Wait for the gallery's current work to end, or cancel it."));
        return;
    }
    cancelled_ = false;
    // A 0 to 0 range shows a busy bar until the first percentage arrives.
    progress_->setRange(0, 0);  // busy until the first progress report
    progress_->setFormat(what + " %p%");
    message_->setText(what + "...");
    message_->setStyleSheet(QString());
    worker_ = std::thread([this, path, job = std::move(job)] {
        int last_percent = -1;
        // A new percentage is posted only when the whole-number value changes. With 400 prints,
        // prints 1 to 3 give 0% and print 4 gives 1%, so at most 101 updates are posted. A total
        // of 0 reads as 100%.
        const auto progress = [this, &last_percent](int done, int total) {
            const int percent = total > 0 ? done * 100 / total : 100;
            if (percent == last_percent) return;
            last_percent = percent;
            // Widgets are touched only on the interface thread, through a queued call with the
            // panel as context.
            QMetaObject::invokeMethod(
                this, [this, percent] { progress_->setRange(0, 100), progress_->setValue(percent); },
                Qt::QueuedConnection);
        };
        GalleryJobResult result;
        try {
            // The job reads `cancelled_` by reference while it runs, so `cancel()` reaches a job
            // already under way.
            result = job(cancelled_, progress);
        } catch (const std::exception& error) {
            // Drops any half-filled fields, so only the error is reported.
            result = {};
            result.error = QString::fromUtf8(error.what());
        }
        // Posting `finish` is the worker's last step, so the join in `finish` does not wait on
        // further work.
        QMetaObject::invokeMethod(
            this, [this, path, result = std::move(result)] { finish(path, result); }, Qt::QueuedConnection);
    });
    // `worker_` is joinable by now, so the action buttons turn off and Cancel turns on.
    update_buttons();
}

void CGalleryPanel::finish(const QString& path, GalleryJobResult result)
{
    // Must come before `update_buttons`, because `busy()` stays true until the thread is joined.
    if (worker_.joinable()) worker_.join();
    progress_->setRange(0, 100);
    // The bar ends at 100% only on success, and at 0% after an error or a cancel.
    progress_->setValue(result.error.isEmpty() && !result.cancelled ? 100 : 0);
    progress_->setFormat("%p%");
    if (result.cancelled) {
        show_report(tr("Cancelled; nothing was changed."));
    } else if (!result.error.isEmpty()) {
        // A failed job leaves the open gallery, its list and the results as they were.
        show_error(result.error);
    } else {
        // The path is the same for verify and identify, and it is new only for a successful open.
        path_ = path;
        path_label_->setText(path);
        // Only open and enroll set `ids`. Clearing and refilling the list can change its current
        // item, which writes into the id edit through the connection in the constructor, so the
        // typed id is put back.
        if (result.ids) {
            const QString kept = id_edit_->text();
            id_list_->clear();
            for (const std::string& id : *result.ids) id_list_->addItem(QString::fromStdString(id));
            id_edit_->setText(kept);
        }
        // Open, enroll and an identify that scored nothing all leave the earlier results in place.
        if (!result.ranking.empty()) {
            results_->clear();
            int rank = 0;
            for (const auto& [id, score] : result.ranking) {
                auto* item = new QTreeWidgetItem(results_);
                item->setText(0, QString::number(++rank));
                item->setText(1, QString::fromStdString(id));
                item->setText(2, result.scoring.score_text(score));
                item->setText(3, verdict(result.scoring, score));
            }
        }
        show_report(result.report);
    }
    update_buttons();
    // Sent after every job, whether it succeeded, failed or was cancelled, once the widgets are
    // updated.
    emit job_finished();
}

void CGalleryPanel::show_error(const QString& text)
{
    message_->setText(text);
    // Red text marks an error; `show_report` clears this style.
    message_->setStyleSheet("color: #c00000;");
}

void CGalleryPanel::show_report(const QString& text)
{
    message_->setText(text);
    message_->setStyleSheet(QString());
}

// Enroll, Verify and Identify need an open gallery and no running job. Cancel is enabled only
// while a job runs.
void CGalleryPanel::update_buttons()
{
    const bool idle = !busy();
    const bool open = !path_.isEmpty();
    open_button_->setEnabled(idle);
    new_button_->setEnabled(idle);
    enroll_button_->setEnabled(idle && open);
    verify_button_->setEnabled(idle && open);
    identify_button_->setEnabled(idle && open);
    cancel_button_->setEnabled(!idle);
}

}  // namespace ridgewise::shell
