/*
 * Builds the main window around the document's view: the File, Finger Operation and Help menus,
 * extra accelerators, a tab widget holding the print and a Compare page, a status line, a docked
 * gallery and a View menu in the menu bar's corner. The view's signals drive the rest: cursor,
 * zoom, layer and enroll changes refresh the status line, a loaded print enters the recent list,
 * and a Verify fills the Compare page. The matcher, the recent prints and the dock layout persist
 * through QSettings. create_view_menu must run after the pages, the gallery and its dock exist,
 * since it uses all three.
 */
#include "shell/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/compare_view.h"
#include "shell/gallery_panel.h"
#include "shell/program_icon.h"
#include "shell/resources.h"
#include "shell/ridgewise_doc.h"
#include "shell/ridgewise_view.h"

namespace ridgewise::shell {

namespace {

// The recent list is cut to this many paths.
constexpr int kRecentPrintCount = 8;
constexpr const char* kRecentPrintsKey = "Examiner/RecentPrints";
constexpr const char* kMatcherKey = "Examiner/Matcher";
constexpr const char* kWindowStateKey = "Examiner/WindowState";

QString to_qstring(std::string_view text)
{
    // Converts as Latin-1 using the view's own length, so the text need not be null-terminated.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A small square of the layer's colour, for the menu and its legend.
QIcon layer_swatch(Layer layer)
{
    // 32 by 32 on a transparent background; each case paints a small picture of what its layer
    // shows.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor colour = layer_colour(layer);
    switch (layer) {
        case Layer::grey:
            painter.fillRect(QRect(4, 4, 24, 24), QColor(150, 150, 150));
            break;
        case Layer::binarized:
            for (int x = 4; x < 28; x += 6) painter.fillRect(QRect(x, 4, 3, 24), Qt::black);
            break;
        case Layer::minutiae:
            painter.setPen(QPen(colour, 3));
            painter.drawEllipse(QRect(8, 8, 16, 16));
            break;
        case Layer::directions:
            painter.setPen(QPen(colour, 3));
            painter.drawLine(6, 26, 26, 6);
            break;
        default: {
            QColor solid = colour;
            // The swatch raises the tint's alpha to 200, more opaque than the 90 to 110 used over
            // the print.
            solid.setAlpha(200);
            painter.fillRect(QRect(4, 4, 24, 24), solid);
        }
    }
    return QIcon(pixmap);
}

QString minutiae_count_text(std::size_t count)
{
    // Singular only for exactly one; zero reads as 0 minutiae.
    return count == 1 ? QObject::tr("1 minutia") : QObject::tr("%1 minutiae").arg(count);
}

}  // namespace

CMainFrame::CMainFrame(CRidgewiseDoc& doc, CRidgewiseView* view, QWidget* parent)
    : QMainWindow(parent), doc_(doc), view_(view)
{
    setWindowIcon(program_icon());
    create_menus();
    create_accelerators();
    create_examiner_tools();
    // Sets the caption for the current title now, since the connection below reacts only to later
    // changes.
    update_caption(doc_.title());
    connect(&doc_, &CRidgewiseDoc::title_changed, this, &CMainFrame::update_caption);
}

void CMainFrame::create_menus()
{
    QMenu* file = menuBar()->addMenu(kMenuFile);
    QAction* exit = file->addAction(kMenuExit);
    // Each action carries its command identifier from resources.h as data.
    exit->setData(ID_APP_EXIT);
    // Closing the window passes through closeEvent, which stores the dock layout.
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
        // Adding the action to the window makes its shortcuts work wherever focus sits inside it.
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
    // These actions have keys but no connection, so triggering them does nothing.
    add(ID_EDIT_UNDO, {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
    add(ID_EDIT_CUT, {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
    add(ID_EDIT_COPY, {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    add(ID_EDIT_PASTE, {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    add(ID_NEXT_PANE, {QKeySequence(Qt::Key_F6)});
    add(ID_PREV_PANE, {QKeySequence(Qt::SHIFT | Qt::Key_F6)});
    // The keypad modifier keeps these apart from the main keyboard's plus and minus keys.
    add(ID_KEYPAD_PLUS, {QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)});
    add(ID_KEYPAD_MINUS, {QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)});
}

void CMainFrame::create_examiner_tools()
{
    // The view stays the first page; the comparison of the last Verify is the second.
    compare_ = new CComparePanel(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("pages");
    pages_->setDocumentMode(true);
    pages_->addTab(view_, tr("Print"));
    pages_->addTab(compare_, tr("Compare"));
    // The Compare tab stays disabled until show_comparison has a result to put on it.
    pages_->setTabEnabled(1, false);

    // A line of labels rather than a status bar: the window keeps its shape.
    auto* status = new QWidget(this);
    status->setObjectName("statusLine");
    status_size_ = new QLabel(status);
    status_minutiae_ = new QLabel(status);
    status_cursor_ = new QLabel(status);
    status_zoom_ = new QLabel(status);
    auto* status_layout = new QHBoxLayout(status);
    status_layout->setContentsMargins(6, 2, 6, 2);
    for (QLabel* label : {status_size_, status_minutiae_, status_cursor_}) {
        // Each label is at least as wide as a sample size text, so the line does not shift as
        // numbers change length.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance("0000 x 0000 pixels  "));
        status_layout->addWidget(label);
    }
    status_legend_ = new QLabel(status);
    status_legend_->setObjectName("layerLegend");
    // A narrow window cuts the legend rather than pushing the panels off screen.
    status_legend_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_legend_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Stretch 1 gives the legend the spare width and keeps the zoom label at the right end.
    status_layout->addWidget(status_legend_, 1);
    status_layout->addSpacing(12);
    status_layout->addWidget(status_zoom_);

    auto* centre = new QWidget(this);
    auto* centre_layout = new QVBoxLayout(centre);
    centre_layout->setContentsMargins(0, 0, 0, 0);
    centre_layout->setSpacing(0);
    centre_layout->addWidget(pages_, 1);
    centre_layout->addWidget(status);
    setCentralWidget(centre);

    // The gallery asks through this callback for the print to store; nullopt means there is none.
    gallery_ = new CGalleryPanel([this]() -> std::optional<StoredTemplate> {
        // Only a processed print on screen: after an Open the picture is another one.
        const PrintSnapshot& print = view_->current_print();
        if (print.empty() || !view_->session().overlay_visible()) return std::nullopt;
        // Built from the view's snapshot of the current print.
        return StoredTemplate{print.store, print.width, print.height, print.elastic};
    });
    gallery_dock_ = new QDockWidget(tr("Gallery"), this);
    // restoreState finds docks by object name, so this name must stay the same between runs.
    gallery_dock_->setObjectName("galleryDock");
    gallery_dock_->setWidget(gallery_);
    gallery_dock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                               QDockWidget::DockWidgetClosable);
    addDockWidget(Qt::RightDockWidgetArea, gallery_dock_);

    create_view_menu();
    // Runs after the dock exists so its saved place applies; on a first start the key is absent
    // and the dock stays on the right.
    restoreState(QSettings().value(kWindowStateKey).toByteArray());

    connect(view_, &CRidgewiseView::cursor_moved, this, [this](QPoint point) {
        // Kept for update_status; the start value (-1, -1) means no position is shown.
        cursor_ = point;
        update_status();
    });
    connect(view_, &CRidgewiseView::zoom_changed, this, &CMainFrame::update_status);
    connect(view_, &CRidgewiseView::layers_changed, this, &CMainFrame::update_status);
    connect(view_, &CRidgewiseView::print_loaded, this, [this](const QString& path) {
        remember_print(path);
        update_status();
    });
    connect(view_, &CRidgewiseView::enrolled, this, &CMainFrame::update_status);
    // Verify goes to show_comparison, which refreshes the status line itself.
    connect(view_, &CRidgewiseView::verified, this, &CMainFrame::show_comparison);
    // Fills the status line once before any signal arrives.
    update_status();
}

void CMainFrame::create_view_menu()
{
    // The menu is reached only through the corner button made at the end of this method, and
    // through its shortcuts.
    view_menu_ = new QMenu(tr("&View"), this);
    view_menu_->setObjectName("viewMenu");
    auto add = [this](const QString& text, const QKeySequence& key, auto slot) {
        QAction* action = view_menu_->addAction(text);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);  // shortcuts work while the menu is closed
        return action;
    };

    // Layer shortcuts run Ctrl+1 to Ctrl+7 in table order, grey to high curvature, leaving Ctrl+0
    // and Ctrl+9 for the zoom items.
    int number = 1;
    for (const LayerInfo& info : layer_infos()) {
        QAction* action = view_menu_->addAction(layer_swatch(info.layer), tr(info.caption));
        action->setCheckable(true);
        // The view holds the layer set; the check mark starts from it.
        action->setChecked(view_->layers().shown(info.layer));
        action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + number++)));
        action->setShortcutContext(Qt::WindowShortcut);
        // Data holds the layer's settings key.
        action->setData(QString(info.key));
        addAction(action);
        const Layer layer = info.layer;
        connect(action, &QAction::toggled, this, [this, layer](bool shown) {
            // Copies the whole set and changes one flag, so the other layers keep their state.
            LayerSet layers = view_->layers();
            layers.set_shown(layer, shown);
            view_->set_layers(layers);
        });
        layer_actions_[layer] = action;
    }
    connect(view_, &CRidgewiseView::layers_changed, this, [this] {
        // Keeps the check marks in step when the view's layers change by other means; setChecked
        // emits toggled only when the state differs.
        for (const auto& [layer, action] : layer_actions_) action->setChecked(view_->layers().shown(layer));
    });

    view_menu_->addSeparator();
    // 1.25 and 0.8 multiply to 1, so Zoom In then Zoom Out returns to the same zoom.
    QAction* zoom_in = add(tr("Zoom &In"), QKeySequence::ZoomIn, [this] { view_->zoom_by(1.25); });
    // Adds Ctrl+= next to the platform's own zoom-in key.
    zoom_in->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    add(tr("Zoom &Out"), QKeySequence::ZoomOut, [this] { view_->zoom_by(0.8); });
    add(tr("&Actual Size"), QKeySequence(Qt::CTRL | Qt::Key_0), [this] { view_->set_zoom(1.0); });
    add(tr("&Fit to Window"), QKeySequence(Qt::CTRL | Qt::Key_9), [this] { view_->fit_to_window(); });

    view_menu_->addSeparator();
    add(tr("&Print Page"), QKeySequence(Qt::ALT | Qt::Key_1), [this] {
        pages_->setCurrentIndex(0);
        view_->setFocus();
    });
    add(tr("&Compare Page"), QKeySequence(Qt::ALT | Qt::Key_2), [this] {
        // Does nothing while the Compare tab is disabled.
        if (pages_->isTabEnabled(1)) pages_->setCurrentIndex(1);
    });
    add(tr("&Gallery"), QKeySequence(Qt::ALT | Qt::Key_3), [this] {
        gallery_dock_->show();
        gallery_->setFocus();
    });
    // The dock's own toggle action, so its check mark follows the dock being closed or shown.
    QAction* gallery = gallery_dock_->toggleViewAction();
    gallery->setText(tr("Show Gallery &Panel"));
    view_menu_->addAction(gallery);

    view_menu_->addSeparator();
    QMenu* matchers = view_menu_->addMenu(tr("&Matcher"));
    matchers->setObjectName("matcherMenu");
    // The group makes the two matcher actions exclusive.
    auto* group = new QActionGroup(this);
    const std::string saved = QSettings().value(kMatcherKey).toString().toStdString();
    // A missing or unknown saved name falls back to the neighbour matcher.
    matcher_ = parse_matcher_name(saved).value_or(MatcherKind::neighbour);
    // Session and gallery get the matcher before its actions exist, so both agree with the check
    // mark set below.
    view_->session().set_matcher(matcher_);
    gallery_->set_scoring({matcher_, view_->session().elastic_threshold()});
    for (const auto& [kind, text] : {std::pair{MatcherKind::neighbour, tr("&Neighbour")},
                                     std::pair{MatcherKind::elastic, tr("&Elastic (calibrated)")}}) {
        QAction* action = matchers->addAction(text);
        action->setCheckable(true);
        action->setChecked(kind == matcher_);
        // Data holds the matcher's name in the form stored in settings.
        action->setData(to_qstring(matcher_name(kind)));
        group->addAction(action);
        const MatcherKind chosen = kind;
        connect(action, &QAction::triggered, this, [this, chosen] { set_matcher(chosen); });
        matcher_actions_[kind] = action;
    }

    view_menu_->addSeparator();
    recent_menu_ = view_menu_->addMenu(tr("&Recent Prints"));
    recent_menu_->setObjectName("recentPrints");
    // Fills the submenu from the stored list.
    update_recent_menu();

    // The specified menu bar keeps its three menus; the View menu sits in its corner.
    auto* button = new QToolButton(this);
    button->setObjectName("viewMenuButton");
    button->setText(tr("&View"));
    button->setMenu(view_menu_);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    menuBar()->setCornerWidget(button, Qt::TopLeftCorner);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Where the panels were is kept for the next start; closing asks nothing.
    QSettings().setValue(kWindowStateKey, saveState());
    // Stores the dock layout before the base class handles the close.
    QMainWindow::closeEvent(event);
}

QStringList CMainFrame::recent_prints()
{
    // Empty while nothing has been stored.
    return QSettings().value(kRecentPrintsKey).toStringList();
}

void CMainFrame::remember_print(const QString& path)
{
    if (path.isEmpty()) return;
    // Stored absolute so one file reached by different relative paths gives one entry.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList prints = recent_prints();
    // An existing entry moves to the front instead of appearing twice; a ninth distinct path
    // pushes the oldest out, keeping 8.
    prints.removeAll(absolute);
    prints.prepend(absolute);
    while (prints.size() > kRecentPrintCount) prints.removeLast();
    QSettings().setValue(kRecentPrintsKey, prints);
    update_recent_menu();
}

void CMainFrame::update_recent_menu()
{
    // Rebuilt from the stored list each time, with fresh actions and connections.
    recent_menu_->clear();
    const QStringList prints = recent_prints();
    int number = 0;
    for (const QString& path : prints) {
        QAction* action =
            recent_menu_->addAction(QString("&%1 %2").arg(++number).arg(QFileInfo(path).fileName()));
        action->setToolTip(path);
        action->setData(path);
        connect(action, &QAction::triggered, this, [this, path] {
            // Switches to the Print page before opening, so the opened print is in view.
            pages_->setCurrentIndex(0);
            view_->open_file(path);
        });
    }
    // Disabled while the list is empty.
    recent_menu_->setEnabled(!prints.isEmpty());
}

void CMainFrame::show_comparison()
{
    // Refreshed even when no comparison follows.
    update_status();
    const PrintSnapshot& enrolled = view_->enrolled_print();
    const PrintSnapshot& tested = view_->current_print();
    // Without both an enrolled and a tested print nothing else happens, and the Compare tab keeps
    // its earlier state.
    if (enrolled.empty() || tested.empty()) return;
    compare_->show_comparison(
        compare_prints(enrolled, tested, matcher_, view_->session().elastic_threshold()));
    // Enabled on the first comparison and never disabled again here.
    pages_->setTabEnabled(1, true);
}

void CMainFrame::set_matcher(MatcherKind matcher)
{
    // Checks the action first so a call from code also moves the check mark; only the two kinds
    // given actions in create_view_menu may be passed, as at throws for others.
    matcher_actions_.at(matcher)->setChecked(true);
    // Choosing the current matcher changes nothing more.
    if (matcher == matcher_) return;
    matcher_ = matcher;
    view_->session().set_matcher(matcher_);
    gallery_->set_scoring({matcher_, view_->session().elastic_threshold()});
    // Stored by name, the form parse_matcher_name reads back at start.
    QSettings().setValue(kMatcherKey, to_qstring(matcher_name(matcher)));
    // The prints on the Compare page are compared again by the new matcher.
    if (const auto& shown = compare_->comparison())
        compare_->show_comparison(
            compare_prints(shown->enrolled, shown->tested, matcher_, view_->session().elastic_threshold()));
}

QString CMainFrame::status_text() const
{
    QStringList parts;
    // The legend is left out and empty labels skipped; with no image and no cursor this gives No
    // image  100%.
    for (const QLabel* label : {status_size_, status_minutiae_, status_cursor_, status_zoom_})
        if (!label->text().isEmpty()) parts << label->text();
    return parts.join("  ");
}

void CMainFrame::update_status()
{
    const auto& record = view_->session().record();
    // Without an image the minutiae count is cleared.
    if (!record.image_loaded) {
        status_size_->setText(tr("No image"));
        status_minutiae_->clear();
    } else {
        status_size_->setText(tr("%1 x %2 pixels").arg(record.width).arg(record.height));
        // The count appears only while the overlay is visible.
        status_minutiae_->setText(view_->session().overlay_visible()
                                      ? minutiae_count_text(view_->session().minutiae().size())
                                      : QString());
    }
    // A negative x means no cursor position and leaves the label empty.
    status_cursor_->setText(cursor_.x() >= 0 ? tr("x %1, y %2").arg(cursor_.x()).arg(cursor_.y())
                                             : QString());
    // Zoom as a rounded percentage: 1.25 shows 125%.
    status_zoom_->setText(tr("%1%").arg(qRound(view_->zoom() * 100)));
    // The legend of what is drawn over the print, only while some of it is.
    QStringList legend;
    for (const LayerInfo& info : layer_infos()) {
        // Grey and binarized are pictures, not overlays, so they get no legend entry.
        if (info.layer == Layer::grey || info.layer == Layer::binarized || !view_->layers().shown(info.layer))
            continue;
        QColor colour = layer_colour(info.layer);
        // Full opacity, so the legend square shows the tint without transparency.
        colour.setAlpha(255);
        // Each entry is a filled square in the layer's colour followed by its escaped legend name,
        // as rich text.
        legend << QString("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                      .arg(colour.name(), tr(info.legend).toHtmlEscaped());
    }
    // With no overlay shown the legend is empty.
    status_legend_->setText(legend.join("&nbsp;&nbsp; "));
}

void CMainFrame::update_caption(const QString& document_title)
{
    // The caption is the program title, a dash and the document title.
    setWindowTitle(QString("%1 - %2").arg(kAppTitle, document_title));
}

}  // namespace ridgewise::shell
