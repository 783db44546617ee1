/*
 * Runs the real main frame offscreen under Qt Test, with each test starting from init's fresh
 * instance, no layers and natural zoom. Tests load sample bitmaps through the view and let
 * DialogScript answer the result boxes. They then compare what the panels show with results
 * recomputed from the core matchers, and check that layer and matcher choices survive another
 * init_instance. Others drive zoom, the status line and file drops with synthetic events, and
 * gallery operations, waiting on busy(), for their messages and for the stored file staying
 * untouched on failure.
 */
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "elastic/calibration.h"
#include "gallery/gallery_db.h"
#include "match/match_pairs.h"
#include "shell/compare_view.h"
#include "shell/dialog_script.h"
#include "shell/gallery_panel.h"
#include "shell/main_frame.h"
#include "shell/ridgewise_app.h"
#include "shell/ridgewise_view.h"

using namespace ridgewise::shell;
using ridgewise::shell::testing::DialogScript;

namespace {

// Builds the path to a bundled sample bitmap, rooted at the source directory given at build time.
QString sample(const char* name)
{
    return QString(RIDGEWISE_SOURCE_DIR) + "/samples/" + name;
}

// Renders the view's viewport to an image so that a layer change can be detected by comparing
// pixels.
QImage grab_view(CRidgewiseView* view)
{
    return view->viewport()->grab().toImage();
}

}  // namespace

class ExaminerTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before every test function; a failed QVERIFY here skips that test.
    void init()
    {
        // The cast relies on main having constructed a CRidgewiseApp as the application instance.
        app_ = static_cast<CRidgewiseApp*>(QCoreApplication::instance());
        QVERIFY(app_->init_instance({}));
        frame_ = app_->main_frame();
        view_ = frame_->view();
        view_->set_layers(LayerSet());
        view_->set_zoom(1.0);
        frame_->resize(1000, 700);
    }

    void the_pair_list_is_the_cores_pairs()
    {
        // The script must exist before enroll_file so that its timer answers the result boxes;
        // enroll and verify each show one, hence the count of two at 438.
        DialogScript script;
        view_->enroll_file(sample("101_1.bmp"));
        // The comparison tab stays disabled until a Verify has produced something to compare.
        QVERIFY(!frame_->pages()->isTabEnabled(1));
        view_->verify_file(sample("101_2.bmp"));
        QCOMPARE(script.messages.size(), std::size_t{2});
        QVERIFY(frame_->pages()->isTabEnabled(1));

        // The match is recomputed directly from the session's stores, tested first and enrolled
        // second, so the list can be checked against the core's own pairs.
        const ridgewise::NeighbourMatch core =
            ridgewise::match_with_pairs(view_->session().tested_store(), view_->session().enrolled_store());
        QCOMPARE(core.score, view_->session().match_score());
        QVERIFY(core.score >= ridgewise::kVerificationThreshold);

        const QTreeWidget* list = frame_->compare_panel()->pair_list();
        QCOMPARE(list->topLevelItemCount(), static_cast<int>(core.pairs.size()));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = list->topLevelItem(i);
            const ridgewise::ScoredPair& pair = core.pairs[static_cast<std::size_t>(i)];
            // Column 0's UserRole data holds the enrolled index and column 1's holds the tested
            // index.
            QCOMPARE(row->data(0, Qt::UserRole).toInt(), pair.enrolled);
            QCOMPARE(row->data(1, Qt::UserRole).toInt(), pair.tested);
            QCOMPARE(row->text(1), QString(pair.role == ridgewise::PairRole::anchor ? "anchor" : "group"));
        }
        const QString summary = frame_->compare_panel()->summary()->text();
        QVERIFY2(summary.startsWith(QString("VERIFIED, score %1 ").arg(core.score)), qPrintable(summary));

        // Picking a row highlights that pair in the drawing.
        frame_->compare_panel()->pair_list()->setCurrentItem(list->topLevelItem(2));
        // Selecting row 2 assumes the samples yield at least three pairs.
        QCOMPARE(frame_->compare_panel()->view()->selected_pair(), 2);
    }

    void the_elastic_matchers_pairs_and_false_match_rate()
    {
        // Triggering the menu action must switch both the frame and the session.
        frame_->matcher_action(ridgewise::MatcherKind::elastic)->trigger();
        QCOMPARE(frame_->matcher(), ridgewise::MatcherKind::elastic);
        QCOMPARE(view_->session().matcher(), ridgewise::MatcherKind::elastic);
        DialogScript script;
        view_->enroll_file(sample("101_1.bmp"));
        view_->verify_file(sample("101_2.bmp"));
        QCOMPARE(script.messages.size(), std::size_t{2});
        // The second message is Verify's result; with the elastic matcher, it states a false match
        // rate as "1 in ...".
        QVERIFY2(script.messages[1].text.contains("1 in "), qPrintable(script.messages[1].text));

        // The pairs and the score are those the session's Verify decided with.
        const std::vector<ridgewise::ElasticPair>& core = view_->session().elastic_pairs();
        const QTreeWidget* list = frame_->compare_panel()->pair_list();
        QVERIFY(!core.empty());
        QCOMPARE(list->topLevelItemCount(), static_cast<int>(core.size()));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const ridgewise::ElasticPair& pair = core[static_cast<std::size_t>(i)];
            QCOMPARE(list->topLevelItem(i)->data(0, Qt::UserRole).toInt(), pair.candidate);
            QCOMPARE(list->topLevelItem(i)->data(1, Qt::UserRole).toInt(), pair.probe);
        }
        const auto& shown = *frame_->compare_panel()->comparison();
        QCOMPARE(shown.score, view_->session().elastic_score());
        // false_match_rate is optional; the elastic matcher fills it, while the neighbour matcher
        // leaves it empty, as 497 checks.
        QCOMPARE(*shown.false_match_rate, ridgewise::elastic_fmr_of_score(shown.score));
        QCOMPARE(shown.verified, shown.score >= view_->session().elastic_threshold());
        const QString summary = frame_->compare_panel()->summary()->text();
        QVERIFY2(summary.contains("elastic matcher") && summary.contains("false match rate"),
                 qPrintable(summary));

        // Back to the neighbour matcher: the same prints compared again, with its pairs.
        frame_->set_matcher(ridgewise::MatcherKind::neighbour);
        // After switching back, the panel holds the neighbour pairs for the same two prints,
        // recomputed from the current and enrolled prints.
        const ridgewise::NeighbourMatch neighbour =
            ridgewise::match_with_pairs(view_->current_print().store, view_->enrolled_print().store);
        QCOMPARE(list->topLevelItemCount(), static_cast<int>(neighbour.pairs.size()));
        QVERIFY(!frame_->compare_panel()->comparison()->false_match_rate);

        // The choice is remembered at the next start.
        frame_->set_matcher(ridgewise::MatcherKind::elastic);
        // The frame is read again through app_->main_frame() rather than the cached frame_, so the
        // matcher must come from the remembered setting.
        QVERIFY(app_->init_instance({}));
        QCOMPARE(app_->main_frame()->matcher(), ridgewise::MatcherKind::elastic);
        QCOMPARE(app_->main_frame()->view()->session().matcher(), ridgewise::MatcherKind::elastic);
        // Restores the neighbour matcher so that the remembered choice does not carry into later
        // tests, which share this run's settings.
        app_->main_frame()->set_matcher(ridgewise::MatcherKind::neighbour);
    }

    void each_layer_toggles_and_is_remembered()
    {
        DialogScript script;
        view_->enroll_file(sample("101_1.bmp"));
        frame_->show();
        // The reference image, taken with the empty layer set that init applied.
        const QImage specified = grab_view(view_);
        for (Layer layer : {Layer::grey, Layer::binarized, Layer::minutiae, Layer::directions,
                            Layer::low_contrast, Layer::low_flow, Layer::high_curvature}) {
            QAction* action = frame_->layer_action(layer);
            const bool before = action->isChecked();
            action->trigger();
            QCOMPARE(view_->layers().shown(layer), !before);
            // The layer's key serves as the failure message, naming which toggle left the picture
            // unchanged.
            QVERIFY2(grab_view(view_) != specified, layer_info(layer).key);
            // The toggled state is written to the settings at once, not only when the program
            // exits.
            QCOMPARE(ridgewise::shell::LayerSet::from_settings().shown(layer), !before);
            action->trigger();
            // A second trigger must restore the exact pixels, so each toggle is fully reversible.
            QCOMPARE(grab_view(view_), specified);
        }
        // The next start shows the layers as they were left; Ctrl+4 is the directions' key.
        frame_->activateWindow();
        // Keyboard shortcuts reach the frame only once it is the active window.
        QVERIFY(QTest::qWaitForWindowActive(frame_));
        QTest::keyClick(frame_, Qt::Key_4, Qt::ControlModifier);
        QVERIFY(view_->layers().shown(Layer::directions));
        // A fresh instance must read the directions layer back as shown, both in the view and in
        // its checked menu action.
        QVERIFY(app_->init_instance({}));
        QVERIFY(app_->main_frame()->view()->layers().shown(Layer::directions));
        QVERIFY(app_->main_frame()->layer_action(Layer::directions)->isChecked());
    }

    void zoom_keeps_the_point_under_the_cursor()
    {
        DialogScript script;
        view_->open_file(sample("101_1.bmp"));
        frame_->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame_));
        // Large enough to scroll both ways: the point can then stay where it is.
        view_->set_zoom(4.0);
        QVERIFY(view_->horizontalScrollBar()->maximum() > 0 && view_->verticalScrollBar()->maximum() > 0);
        // The cursor is off-centre, so keeping it fixed needs real scroll changes on both axes.
        const QPoint cursor(view_->viewport()->width() / 2 - 30, view_->viewport()->height() / 2 + 20);
        const QPoint under = *view_->image_point_at(cursor);
        for (int notches : {1, 2, -1, -2}) {
            // Each notch is 120 units of angle delta; the Control modifier turns the wheel into
            // zoom.
            QWheelEvent wheel(QPointF(cursor), view_->viewport()->mapToGlobal(QPointF(cursor)), QPoint(),
                              QPoint(0, 120 * notches), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                              false);
            const double before = view_->zoom();
            QCoreApplication::sendEvent(view_->viewport(), &wheel);
            QVERIFY(notches > 0 ? view_->zoom() > before : view_->zoom() < before);
            const QPoint now = *view_->image_point_at(cursor);
            // One pixel of drift is allowed for rounding between zoom steps.
            QVERIFY2((now - under).manhattanLength() <= 1,
                     qPrintable(
                         QString("%1,%2 -> %3,%4").arg(under.x()).arg(under.y()).arg(now.x()).arg(now.y())));
        }
        // The keys: Ctrl+0 back to natural size, Ctrl++ and Ctrl+- step.
        QTest::keyClick(frame_, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(view_->zoom(), 1.0);
        // Control with the = key serves as Ctrl++, and one step up from 1.0 lands at 1.25.
        QTest::keyClick(frame_, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(view_->zoom(), 1.25);
        QTest::keyClick(frame_, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(view_->zoom(), 1.0);
        // A plain wheel scrolls instead of zooming.
        QWheelEvent plain(QPointF(cursor), view_->viewport()->mapToGlobal(QPointF(cursor)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view_->viewport(), &plain);
        QCOMPARE(view_->zoom(), 1.0);
    }

    void the_status_line_tells_size_minutiae_and_cursor()
    {
        DialogScript script;
        view_->enroll_file(sample("101_1.bmp"));
        frame_->show();
        QTest::mouseMove(view_->viewport(), QPoint(30, 40));
        const QString status = frame_->status_text();
        // 224 x 256 is the sample's size in pixels.
        QVERIFY2(status.contains("224 x 256 pixels"), qPrintable(status));
        QVERIFY2(status.contains(QString("%1 minutiae").arg(view_->session().minutiae().size())),
                 qPrintable(status));
        // At zoom 1, with the view unscrolled, the viewport position (30, 40) is also the image
        // coordinate reported.
        QVERIFY2(status.contains("x 30, y 40"), qPrintable(status));
    }

    void a_dropped_file_opens_and_becomes_recent()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath("dropped.bmp");
        // The copy lives in a temporary directory, so the recent-prints list records a throwaway
        // path.
        QVERIFY(QFile::copy(sample("102_1.bmp"), copy));
        DialogScript script;

        auto drop = [this](const QList<QUrl>& urls) {
            QMimeData data;
            data.setUrls(urls);
            const QPoint at(20, 20);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view_->viewport(), &enter);
            // Acceptance is decided by the drag-enter event; the drop is sent even when refused,
            // so the drop handler also sees the refused URL.
            const bool accepted = enter.isAccepted();
            QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view_->viewport(), &dropped);
            return accepted;
        };
        // Something that is no local file is refused and opens nothing.
        QVERIFY(!drop({QUrl("https://example.org/print.bmp")}));
        // A short wait lets any queued open run before the check that nothing was opened.
        QTest::qWait(20);
        // A previous image may still be loaded from an earlier test, so only the dropped path must
        // be absent.
        QVERIFY(!view_->session().record().image_loaded ||
                view_->session().record().image_path != copy.toStdString());

        QVERIFY(drop({QUrl::fromLocalFile(copy)}));
        // QTRY polls because opening a dropped file may happen later in the event loop.
        QTRY_COMPARE(QString::fromStdString(view_->session().record().image_path), copy);
        QVERIFY(view_->session().record().image_loaded);
        QVERIFY(script.messages.empty());
        QCOMPARE(CMainFrame::recent_prints().value(0), copy);
        QCOMPARE(view_->session().enrolled_count(), 0);  // opening only shows
    }

    void a_failing_gallery_operation_says_why_and_changes_nothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("gallery.db");
        CGalleryPanel* gallery = frame_->gallery_panel();
        auto wait = [gallery] { QTRY_VERIFY(!gallery->busy()); };

        // With true, a new file is created; with false, as in the "missing file" case, a missing
        // path is not created (checked at 672).
        gallery->open_gallery(path, true);
        wait();
        QCOMPARE(gallery->gallery_path(), path);
        // Nothing processed yet: nothing to enroll.
        gallery->enroll_current("early");
        // A merely reset session has no processed print, so enrolling is refused with a message.
        QVERIFY(gallery->message().contains("Enroll or Verify a print first"));

        DialogScript script;
        view_->enroll_file(sample("101_1.bmp"));
        gallery->enroll_current("101");
        wait();
        QVERIFY2(gallery->message().contains("Enrolled"), qPrintable(gallery->message()));
        QCOMPARE(gallery->ids(), QStringList{"101"});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A byte snapshot of the stored gallery, used to prove that every failure below leaves the
        // file unchanged.
        const QByteArray stored = file.readAll();
        file.close();

        const QString garbage = dir.filePath("not-a-gallery.db");
        {
            QFile bad(garbage);
            QVERIFY(bad.open(QIODevice::WriteOnly));
            // The inner scope closes the file, so its bytes are written before the gallery tries
            // to open it.
            bad.write("this is not a gallery");
        }
        const struct {
            const char* what;
            std::function<void()> run;
            const char* says;
        } failures[] = {
            {"duplicate id", [&] { gallery->enroll_current("101"); }, "already enrolled"},
            {"empty id", [&] { gallery->enroll_current(""); }, "Type an id"},
            {"unknown id", [&] { gallery->verify_current("nobody"); }, "Nothing is enrolled as \"nobody\""},
            {"not a gallery", [&] { gallery->open_gallery(garbage, false); }, "not-a-gallery.db"},
            {"missing file", [&] { gallery->open_gallery(dir.filePath("missing.db"), false); }, "missing.db"},
            // An opened picture is not the processed print the gallery would take.
            {"opened only", [&] { view_->open_file(sample("102_1.bmp")), gallery->enroll_current("102"); },
             "Enroll or Verify a print first"},
        };
        for (const auto& failure : failures) {
            failure.run();
            wait();
            QVERIFY2(gallery->message().contains(failure.says),
                     qPrintable(QString(failure.what) + ": " + gallery->message()));
            // Even a failed open must keep the previously open gallery, with its path and ids
            // unchanged.
            QCOMPARE(gallery->gallery_path(), path);
            QCOMPARE(gallery->ids(), QStringList{"101"});
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), stored);
            file.close();
        }
        QVERIFY(!QFile::exists(dir.filePath("missing.db")));

        // And the good paths: verify and identify a processed print.
        view_->verify_file(sample("101_2.bmp"));
        // The view's verified print is the processed one the gallery compares against the id
        // "101".
        gallery->verify_current("101");
        wait();
        QVERIFY2(gallery->message().startsWith("VERIFIED"), qPrintable(gallery->message()));
        gallery->identify_current();
        wait();
        QVERIFY2(gallery->message().contains("Identified as \"101\""), qPrintable(gallery->message()));
    }

    void the_gallery_compares_with_the_chosen_matcher()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("gallery.db");
        CGalleryPanel* gallery = frame_->gallery_panel();
        auto wait = [gallery] { QTRY_VERIFY(!gallery->busy()); };
        DialogScript script;
        view_->enroll_file(sample("101_1.bmp"));
        gallery->open_gallery(path, true);
        wait();
        gallery->enroll_current("101");
        wait();
        {
            // A print enrolled before galleries kept elastic templates.
            ridgewise::Gallery direct(path.toStdString(), ridgewise::Gallery::OpenMode::existing);
            const PrintSnapshot& print = view_->current_print();
            // The empty optional enrols "old" with no elastic template; the scope closes this
            // second handle before the panel uses the file again.
            direct.enroll("old", {print.store, print.width, print.height, std::nullopt}, false);
        }
        frame_->set_matcher(ridgewise::MatcherKind::elastic);
        view_->verify_file(sample("101_2.bmp"));

        gallery->identify_current();
        wait();
        QVERIFY2(gallery->message().startsWith("Identified as \"101\" (score "),
                 qPrintable(gallery->message()));
        // Identification reports how many entries it skipped for lacking an elastic template, here
        // only "old".
        QVERIFY2(gallery->message().contains("1 without an elastic template"),
                 qPrintable(gallery->message()));
        gallery->verify_current("old");
        wait();
        QVERIFY2(gallery->message().contains("\"old\" was enrolled without an elastic template"),
                 qPrintable(gallery->message()));
        frame_->set_matcher(ridgewise::MatcherKind::neighbour);
        // The neighbour matcher needs no elastic template, so the same id now verifies.
        gallery->verify_current("old");
        wait();
        QVERIFY2(gallery->message().startsWith("VERIFIED against \"old\""), qPrintable(gallery->message()));
    }

    void the_view_menu_is_reachable_from_the_keyboard()
    {
        frame_->show();
        QVERIFY(QTest::qWaitForWindowActive(frame_));
        QMenu* menu = frame_->view_menu();
        // The timer closes the menu after 50 ms so that it does not stay open into later tests;
        // the spy is created before the key press so that it sees the menu show.
        QTimer::singleShot(50, menu, [menu] { menu->close(); });
        QSignalSpy shown(menu, &QMenu::aboutToShow);
        QTest::keyClick(frame_, Qt::Key_V, Qt::AltModifier);
        QTRY_COMPARE(shown.count(), 1);
    }

  private:
    // Set afresh by init for every test; the test holds these pointers but does not delete them.
    CRidgewiseApp* app_ = nullptr;
    CMainFrame* frame_ = nullptr;
    CRidgewiseView* view_ = nullptr;
};

int main(int argc, char** argv)
{
    // The platform must be chosen before the application object is constructed, or it has no
    // effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Remembered state of these tests never reaches another run.
    QTemporaryDir settings;
    // Settings go under this temporary directory, which is removed when main returns.
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    CRidgewiseApp app(argc, argv);
    ExaminerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "examiner_test.moc"
