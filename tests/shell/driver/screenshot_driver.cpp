// Drives the real window as a person would (Enroll one print, Verify another)
// and saves screenshots of the screen: the result box over the window, and
// the window with the binarized print and its minutiae afterwards.
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "shell/dialog_script.h"
#include "shell/main_frame.h"
#include "shell/ridgewise_app.h"
#include "shell/ridgewise_view.h"

using namespace ridgewise::shell;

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
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: ridgewise_screenshot ENROLLED.bmp TESTED.bmp OUT_DIR\n");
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
    frame->view()->on_enroll();
    frame->view()->on_verify();
    settle(500);
    ok = save_screen(out + "/window.png") && ok;

    for (const auto& message : script.messages)
        std::fprintf(stderr, "[%s] %s\n", qPrintable(message.caption), qPrintable(message.text));
    return ok && script.messages.size() == 2 ? 0 : 1;
}
