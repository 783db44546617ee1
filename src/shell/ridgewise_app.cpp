/*
 * Sets up the application object; init_instance then creates the document, the view and the main
 * frame, wires the frame's About and New requests, opens a file named on the command line and
 * shows the window maximised. The organisation and application names set in the constructor decide
 * where every default-constructed QSettings in the program reads and writes.
 */
#include "shell/ridgewise_app.h"

#include <QSettings>

#include "shell/about_box.h"
#include "shell/main_frame.h"
#include "shell/program_icon.h"
#include "shell/resources.h"
#include "shell/ridgewise_doc.h"
#include "shell/ridgewise_view.h"

namespace ridgewise::shell {

CRidgewiseApp::CRidgewiseApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(kSettingsOrganisation);
    setApplicationName(kAppTitle);
    setApplicationDisplayName(QString());
    setWindowIcon(program_icon());
}

CRidgewiseApp::~CRidgewiseApp() = default;

bool CRidgewiseApp::init_instance(const QStringList& arguments)
{
    QSettings settings;
    // Writes 0 only when no value exists, keeping any stored one.
    if (!settings.contains("Settings/PreviewPages")) settings.setValue("Settings/PreviewPages", 0);

    doc_ = std::make_unique<CRidgewiseDoc>();
    auto* view = new CRidgewiseView();
    frame_ = std::make_unique<CMainFrame>(*doc_, view);
    connect(frame_.get(), &CMainFrame::about_requested, this, &CRidgewiseApp::show_about_box);
    connect(frame_.get(), &CMainFrame::file_new_requested, this, &CRidgewiseApp::on_file_new);

    // Switches are ignored.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // Index 0 is the program itself; the first argument not starting with a dash is opened and
        // the rest ignored.
        if (arguments[i].startsWith('-')) continue;
        doc_->open_from_command_line(arguments[i]);
        break;
    }
    // Initialised after any command-line file is opened and before the window is shown.
    view->on_initial_update();
    frame_->showMaximized();
    return true;
}

void CRidgewiseApp::show_about_box()
{
    CAboutBox box(frame_.get());
    box.exec();
}

void CRidgewiseApp::on_file_new()
{
    doc_->on_new_document();
    // The same view initialisation init_instance makes at start, done after the document is reset.
    frame_->view()->on_initial_update();
}

}  // namespace ridgewise::shell
