#include "shell/main_frame.h"

#include <QAction>
#include <QMenuBar>

#include "shell/program_icon.h"
#include "shell/resources.h"
#include "shell/ridgewise_doc.h"
#include "shell/ridgewise_view.h"

namespace ridgewise::shell {

CMainFrame::CMainFrame(CRidgewiseDoc& doc, CRidgewiseView* view, QWidget* parent)
    : QMainWindow(parent), doc_(doc), view_(view)
{
    setWindowIcon(program_icon());
    setCentralWidget(view_);
    create_menus();
    create_accelerators();
    update_caption(doc_.title());
    connect(&doc_, &CRidgewiseDoc::title_changed, this, &CMainFrame::update_caption);
}

void CMainFrame::create_menus()
{
    QMenu* file = menuBar()->addMenu(kMenuFile);
    QAction* exit = file->addAction(kMenuExit);
    exit->setData(ID_APP_EXIT);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* finger = menuBar()->addMenu(kMenuFingerOperation);
    QAction* enroll = finger->addAction(kMenuEnroll);
    enroll->setData(ID_ENROLL);
    connect(enroll, &QAction::triggered, view_, &CRidgewiseView::on_enroll);
    QAction* verify = finger->addAction(kMenuVerify);
    verify->setData(ID_VERIFY);
    connect(verify, &QAction::triggered, view_, &CRidgewiseView::on_verify);

    QMenu* help = menuBar()->addMenu(kMenuHelp);
    QAction* about = help->addAction(kMenuAbout);
    about->setData(ID_APP_ABOUT);
    connect(about, &QAction::triggered, this, &CMainFrame::about_requested);
}

void CMainFrame::create_accelerators()
{
    // Keys with no menu item. Those bound to nothing are registered all the
    // same, so that they are swallowed instead of reaching the view.
    auto add = [this](CommandId id, QList<QKeySequence> keys) {
        auto* action = new QAction(this);
        action->setData(id);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    connect(add(ID_FILE_NEW, {QKeySequence(Qt::CTRL | Qt::Key_N)}), &QAction::triggered, this,
            &CMainFrame::file_new_requested);
    connect(add(ID_FILE_OPEN, {QKeySequence(Qt::CTRL | Qt::Key_O)}), &QAction::triggered, view_,
            &CRidgewiseView::on_open_image);
    connect(add(ID_FILE_SAVE, {QKeySequence(Qt::CTRL | Qt::Key_S)}), &QAction::triggered, this,
            [this] { doc_.save(this); });
    connect(add(ID_FILE_PRINT, {QKeySequence(Qt::CTRL | Qt::Key_P)}), &QAction::triggered, view_,
            &CRidgewiseView::on_file_print);
    add(ID_EDIT_UNDO, {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
    add(ID_EDIT_CUT, {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
    add(ID_EDIT_COPY, {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    add(ID_EDIT_PASTE, {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    add(ID_NEXT_PANE, {QKeySequence(Qt::Key_F6)});
    add(ID_PREV_PANE, {QKeySequence(Qt::SHIFT | Qt::Key_F6)});
    add(ID_KEYPAD_PLUS, {QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)});
    add(ID_KEYPAD_MINUS, {QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)});
}

void CMainFrame::update_caption(const QString& document_title)
{
    setWindowTitle(QString("%1 - %2").arg(kAppTitle, document_title));
}

}  // namespace ridgewise::shell
