/*
 * Drives the application's Qt main window end to end on the offscreen platform. Before each slot,
 * init prepares the one app instance and caches its main frame and view. Slots find menu actions
 * by the integer command id in their data, trigger them, and check captions, shortcuts, the about
 * box, the file dialog's name filters, and the messages a DialogScript records. Answers to file
 * dialogs must be queued on the DialogScript before the action fires. A helper writes a synthetic
 * ridge bitmap into a temporary directory, so enrolment has real endings to find.
 */
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <cmath>
#include <vector>

#include "image/bitmap_writer.h"
#include "shell/about_box.h"
#include "shell/dialog_script.h"
#include "shell/main_frame.h"
#include "shell/resources.h"
#include "shell/ridgewise_app.h"
#include "shell/ridgewise_doc.h"
#include "shell/ridgewise_view.h"

using namespace ridgewise::shell;
using ridgewise::shell::testing::DialogScript;

namespace {

// A 160 x 160 print-like pattern: slanted ridges with a few broken off, so
// the detector finds endings to enroll.
QString write_ridge_image(const QString& dir, const QString& name, int phase)
{
    // The side length is why the loaded-image tests below expect a scroll size of 160 x 160.
    constexpr int kSide = 160;
    std::vector<std::uint8_t> pixels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // A sine wave along the direction (0.8, 0.6) with a period of 9 in that combined
            // coordinate; phase shifts the ridges, so phase 0 and phase 3 give different images.
            const double v = std::sin((x * 0.8 + y * 0.6 + phase) * 2 * 3.14159265 / 9.0);
            // Blanks columns 19 to 23 inside every third 40 x 40 block, where the block's column
            // and row add up to a multiple of 3. For example (20, 0) lies in block (0, 0) and is
            // blanked; (60, 0) lies in block (1, 0) and is not.
            const bool gap = (x / 40 + y / 40) % 3 == 0 && (x % 40) > 18 && (x % 40) < 24;
            // Ridge pixels are dark (40) and valleys or gaps light (220), stored row by row with
            // row y at offset y * 160.
            pixels[static_cast<std::size_t>(y) * kSide + x] = (v > 0 && !gap) ? 40 : 220;
        }
    }
    const QString path = dir + "/" + name;
    // The vector is handed over with row 0 first, which is why the top-down writer is used.
    ridgewise::write_bitmap_file_top_down(path.toStdString(), kSide, kSide, pixels);
    return path;
}

// Linear search over every QAction under the window; the first match wins, and the result is null
// when no action carries the id. Only accelerators checks for null before use.
QAction* action_with_id(QWidget& window, int id)
{
    // toInt() gives 0 for an action without integer data, so an id of 0 would match the first such
    // action.
    for (QAction* action : window.findChildren<QAction*>())
        if (action->data().toInt() == id) return action;
    return nullptr;
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init()
    {
        // The cast relies on main having built a CRidgewiseApp before the tests ran.
        app_ = static_cast<CRidgewiseApp*>(QCoreApplication::instance());
        // QTest runs init before every slot, so each test starts from a fresh init_instance with
        // no arguments.
        QVERIFY(app_->init_instance({}));
        frame_ = app_->main_frame();
        view_ = frame_->view();
    }

    void caption_menus_and_no_bars()
    {
        QCOMPARE(frame_->windowTitle(), QString("Ridgewise - Untitled"));
        QStringList menus;
        for (QAction* action : frame_->menuBar()->actions()) menus << action->text();
        // Compares the full list in order, so an extra, missing or reordered top-level menu fails
        // here.
        QCOMPARE(menus, (QStringList{"&File", "Finger&Operation", "&Help"}));
        QCOMPARE(action_with_id(*frame_, ID_APP_EXIT)->text(), QString("E&xit"));
        QCOMPARE(action_with_id(*frame_, ID_ENROLL)->text(), QString("Enroll"));
        QCOMPARE(action_with_id(*frame_, ID_VERIFY)->text(), QString("Verify"));
        QCOMPARE(action_with_id(*frame_, ID_APP_ABOUT)->text(), QString("&About Ridgewise..."));
        QVERIFY(frame_->findChildren<QToolBar*>().isEmpty());
        QVERIFY(frame_->findChild<QStatusBar*>() == nullptr);
        // windowState is a flag set; only the maximized bit is tested.
        QVERIFY(frame_->windowState() & Qt::WindowMaximized);
    }

    void accelerators()
    {
        // Each row lists the primary shortcut first and then its alternates; QCOMPARE on the lists
        // checks their order as well.
        const struct {
            int id;
            QList<QKeySequence> keys;
        } table[] = {
            {ID_FILE_NEW, {QKeySequence("Ctrl+N")}},
            {ID_FILE_OPEN, {QKeySequence("Ctrl+O")}},
            {ID_FILE_SAVE, {QKeySequence("Ctrl+S")}},
            {ID_FILE_PRINT, {QKeySequence("Ctrl+P")}},
            {ID_EDIT_UNDO, {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}},
            {ID_EDIT_CUT, {QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")}},
            {ID_EDIT_COPY, {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}},
            {ID_EDIT_PASTE, {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}},
            {ID_NEXT_PANE, {QKeySequence("F6")}},
            {ID_PREV_PANE, {QKeySequence("Shift+F6")}},
            {ID_KEYPAD_PLUS, {QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)}},
            {ID_KEYPAD_MINUS, {QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)}},
        };
        for (const auto& row : table) {
            QAction* action = action_with_id(*frame_, row.id);
            // Reports the id, so a missing action is named rather than crashing on the next line.
            QVERIFY2(action, qPrintable(QString::number(row.id)));
            QCOMPARE(action->shortcuts(), row.keys);
        }
    }

    void about_box_text()
    {
        // A stack object parented to the frame; it is destroyed at the end of the slot.
        CAboutBox box(frame_);
        QCOMPARE(box.windowTitle(), QString("About Ridgewise"));
        // Looks the labels up by object name, so renaming aboutText or aboutIcon breaks this
        // check.
        QCOMPARE(box.findChild<QLabel*>("aboutText")->text(), QString("Ridgewise Version 1.0"));
        QVERIFY(!box.findChild<QLabel*>("aboutIcon")->pixmap().isNull());
    }

    void verify_before_enroll_is_refused_without_a_dialog()
    {
        // Nothing is queued. If a dialog did open, file_dialogs_seen would catch it.
        DialogScript script;
        action_with_id(*frame_, ID_VERIFY)->trigger();
        QCOMPARE(script.file_dialogs_seen, 0);
        QCOMPARE(script.messages.size(), std::size_t{1});
        QCOMPARE(script.messages[0].text, QString("Enrollment Not Complete"));
        QCOMPARE(script.messages[0].caption, QString("Ridgewise"));
        QCOMPARE(script.messages[0].icon, QMessageBox::NoIcon);
    }

    void enroll_then_verify_through_the_window()
    {
        // The directory and the bitmap in it are removed when the slot ends.
        QTemporaryDir dir;
        const QString print = write_ridge_image(dir.path(), "a.bmp", 0);

        DialogScript script;
        // Queues the print as the answer to the next file dialog, the one Enroll opens.
        script.choose(print);
        action_with_id(*frame_, ID_ENROLL)->trigger();
        QCOMPARE(script.messages.size(), std::size_t{1});
        QCOMPARE(script.messages[0].text, print + "\nEnrollment Complete");
        QCOMPARE(view_->session().enrolled_count(), 1);
        QVERIFY(view_->session().overlay_visible());
        // The view's scroll range follows the enrolled image's 160 x 160 size.
        QCOMPARE(view_->scroll_size(), QSize(160, 160));

        // A second answer, for the dialog Verify opens.
        script.choose(print);
        action_with_id(*frame_, ID_VERIFY)->trigger();
        QCOMPARE(script.messages.size(), std::size_t{2});
        const ridgewise::shell::testing::ShownMessage& result = script.messages[1];
        QCOMPARE(result.caption, QString("Matching Result"));
        QCOMPARE(result.icon, QMessageBox::Information);
        // The same file is both enrolled and tested, so its path appears once for each role.
        QVERIFY(result.text.count(print) == 2);
        QVERIFY(result.text.contains("VERIFIED"));

        // The binarized print is on screen in the verify tint.
        const QImage shown = view_->displayed_image();
        QCOMPARE(shown.size(), QSize(160, 160));
        // A 256-entry colour table shows the displayed image is indexed, drawn through a tint
        // table.
        QVERIFY(shown.colorCount() == 256);
    }

    void cancelled_enroll_changes_nothing()
    {
        DialogScript script;
        // An empty choice acts as a cancel here: one dialog opens, nothing is shown, and nothing
        // is enrolled.
        script.choose(QString());
        action_with_id(*frame_, ID_ENROLL)->trigger();
        QCOMPARE(script.file_dialogs_seen, 1);
        QVERIFY(script.messages.empty());
        QCOMPARE(view_->session().enrolled_count(), 0);
    }

    void file_new_keeps_the_image_and_resets_the_scroll_range()
    {
        QTemporaryDir dir;
        DialogScript script;
        // Phase 3 gives a different picture from the enrolment tests.
        script.choose(write_ridge_image(dir.path(), "b.bmp", 3));
        action_with_id(*frame_, ID_FILE_OPEN)->trigger();
        QCOMPARE(view_->scroll_size(), QSize(160, 160));
        action_with_id(*frame_, ID_FILE_NEW)->trigger();
        // File New drops the scroll range to 100 x 100 while the record keeps its loaded image.
        QCOMPARE(view_->scroll_size(), QSize(100, 100));
        QVERIFY(view_->session().record().image_loaded);
        QCOMPARE(frame_->windowTitle(), QString("Ridgewise - Untitled"));
    }

    void keypad_keys_change_nothing()
    {
        const QImage before = view_->displayed_image();
        // The key clicks below are sent to the frame after it is activated.
        frame_->activateWindow();
        QTest::keyClick(frame_, Qt::Key_Plus, Qt::KeypadModifier);
        QTest::keyClick(frame_, Qt::Key_Minus, Qt::KeypadModifier);
        // Neither keypad key changes the overlay scale from 1 or the displayed image.
        QCOMPARE(view_->session().overlay_scale(), 1.0f);
        QCOMPARE(view_->displayed_image(), before);
    }

    void save_of_a_command_line_file_asks_first()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/precious.bmp";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Nine bytes; the size check at the end shows the file was not rewritten.
        file.write("not empty");
        file.close();

        CRidgewiseDoc doc;
        // A document opened from the command line takes the file name as its title.
        doc.open_from_command_line(path);
        QCOMPARE(doc.title(), QString("precious.bmp"));
        int asked = 0;
        // Replaces the save-as prompt with a counter that always returns an empty name.
        doc.set_save_as_prompt([&](QWidget*) {
            ++asked;
            return QString();  // the user cancels
        });
        // A cancelled prompt makes save fail, after exactly one prompt.
        QVERIFY(!doc.save(nullptr));
        QCOMPARE(asked, 1);
        QCOMPARE(QFileInfo(path).size(), qint64{9});
    }

    void name_filters()
    {
        // Fields are separated by '|' and come in display/pattern pairs, with '||' ending the
        // list. The four fields give two filters, and only the display half of each pair is kept.
        QCOMPARE(name_filters_from("BitMap Image(*.bmp)|*.bmp|All Files(*.*)|*.*||"),
                 (QStringList{"BitMap Image(*.bmp)", "All Files(*.*)"}));
    }

    // "All Files(*.*)" means every file, as the caption says, not only names with a dot.
    void all_files_filter_lists_names_without_a_dot()
    {
        QTemporaryDir dir;
        for (const char* name : {"print", "print.bmp", "notes.txt"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The non-native dialog builds Qt's own widgets and model, which findChild can reach.
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        use_name_filters(dialog, "BitMap Image(*.bmp)|*.bmp|All Files(*.*)|*.*||");
        dialog.setDirectory(dir.path());
        auto* model = dialog.findChild<QFileSystemModel*>();
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        QVERIFY(model && types);
        // What the dialog's list shows: the enabled rows under the folder.
        const auto listed = [&](const char* name) {
            const QModelIndex folder = model->index(dir.path());
            for (int row = 0; row < model->rowCount(folder); ++row) {
                const QModelIndex index = model->index(row, 0, folder);
                if (index.data().toString() == name) return bool(model->flags(index) & Qt::ItemIsEnabled);
            }
            return false;
        };
        // QTRY_VERIFY polls because QFileSystemModel fills the folder asynchronously.
        QTRY_VERIFY(listed("print.bmp"));
        QVERIFY(!listed("print"));

        // As a user picks it from the list.
        types->setCurrentIndex(1);
        // setCurrentIndex alone emits neither signal, so both are emitted by hand as a user's pick
        // would emit them.
        emit types->activated(1);
        emit types->textActivated(types->currentText());
        // With the all-files filter, a name with no dot must show as well.
        QTRY_VERIFY(listed("print"));
        QVERIFY(listed("notes.txt"));
        QCOMPARE(dialog.selectedNameFilter(), QString("All Files(*.*)"));

        types->setCurrentIndex(0);
        emit types->activated(0);
        emit types->textActivated(types->currentText());
        // Back on the bitmap filter, the dotless name is hidden again.
        QTRY_VERIFY(!listed("print"));
    }

  private:
    // Reassigned by init before each slot.
    CRidgewiseApp* app_ = nullptr;
    CMainFrame* frame_ = nullptr;
    CRidgewiseView* view_ = nullptr;
};

int main(int argc, char** argv)
{
    // Must be set before the application object is constructed, or the platform plugin is already
    // chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CRidgewiseApp app(argc, argv);
    WindowTest test;
    // qExec runs every private slot, calling init before each one.
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
