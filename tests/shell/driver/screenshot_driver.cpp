// Drives the real window as a person would (Enroll one print, Verify another)
// and saves screenshots of the screen: the result box over the window, the
// window with the binarized print and its minutiae afterwards, the comparison
// of the two prints, the detector's layers with the View menu open, and the
// gallery panel after an identification.
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

#include "shell/compare_view.h"
#include "shell/dialog_script.h"
#include "shell/gallery_panel.h"
#include "shell/main_frame.h"
#include "shell/ridgewise_app.h"
#include "shell/ridgewise_view.h"

using namespace ridgewise::shell;
using ridgewise::shell::Layer;

namespace {

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save_screen(const QString& path)
{
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool saved = shot.save(path, "PNG");
    std::fprintf(stderr, "%s %s (%dx%d)\n", saved ? "wrote" : "could not write", qPrintable(path),
                 shot.width(), shot.height());
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    CRidgewiseApp app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5) {
        std::fprintf(stderr, "usage: ridgewise_screenshot ENROLLED.bmp TESTED.bmp OUT_DIR [OTHER.bmp]\n");
        return 2;
    }
    // The file names are for the driver, not a document for the window.
    if (!app.init_instance({args[0]})) return 2;
    CMainFrame* frame = app.main_frame();
    frame->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    settle(500);

    const QString out = args[3];
    bool ok = true;
    testing::DialogScript script;
    script.choose(args[1]);
    script.choose(args[2]);
    script.before_closing_message = [&](QMessageBox& box) {
        if (box.windowTitle() != "Matching Result") return;
        settle(500);
        ok = save_screen(out + "/result.png") && ok;
    };
    CRidgewiseView* view = frame->view();
    view->on_enroll();
    view->on_verify();
    script.before_closing_message = nullptr;  // later results are not the one to show
    settle(500);
    ok = save_screen(out + "/window.png") && ok;
    const bool specified_messages = script.messages.size() == 2;

    // The comparison, with the first group's pair picked out.
    frame->pages()->setCurrentIndex(1);
    QTreeWidget* pairs = frame->compare_panel()->pair_list();
    for (int i = 0; i < pairs->topLevelItemCount(); ++i) {
        if (pairs->topLevelItem(i)->text(1) == "group") {
            pairs->setCurrentItem(pairs->topLevelItem(i));
            break;
        }
    }
    settle(300);
    ok = save_screen(out + "/compare.png") && ok;

    // The grey print under the block maps and the minutiae, fitted, with the View menu's legend open.
    frame->pages()->setCurrentIndex(0);
    LayerSet layers;
    layers.set_shown(Layer::grey, true);
    layers.set_shown(Layer::binarized, false);
    for (Layer layer :
         {Layer::minutiae, Layer::directions, Layer::low_contrast, Layer::low_flow, Layer::high_curvature})
        layers.set_shown(layer, true);
    view->set_layers(layers);
    view->fit_to_window();
    settle(300);
    QMenu* menu = frame->view_menu();
    menu->popup(view->mapToGlobal(QPoint(view->width() - menu->sizeHint().width() - 12, 12)));
    settle(400);
    ok = save_screen(out + "/layers.png") && ok;
    menu->close();
    view->set_layers(LayerSet());
    view->set_zoom(1.0);

    // A gallery of the enrolled prints, then the tested print identified among them.
    QTemporaryDir gallery_dir;
    CGalleryPanel* gallery = frame->gallery_panel();
    auto wait_for_gallery = [&] {
        for (int i = 0; i < 400 && gallery->busy(); ++i) settle(25);
        settle(100);
    };
    gallery->open_gallery(gallery_dir.filePath("examples.db"), true);
    wait_for_gallery();
    QStringList enrolled_prints{args[1]};
    if (args.size() == 5) enrolled_prints << args[4];
    for (const QString& print : enrolled_prints) {
        view->enroll_file(print);
        gallery->enroll_current(QFileInfo(print).completeBaseName());
        wait_for_gallery();
    }
    view->verify_file(args[2]);
    gallery->identify_current();
    wait_for_gallery();
    ok = save_screen(out + "/gallery.png") && ok;

    for (const auto& message : script.messages)
        std::fprintf(stderr, "[%s] %s\n", qPrintable(message.caption), qPrintable(message.text));
    std::fprintf(stderr, "gallery: %s\n", qPrintable(gallery->message()));
    return ok && specified_messages ? 0 : 1;
}
