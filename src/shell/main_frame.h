#pragma once

#include <QMainWindow>

#include <map>

#include "match/matcher_choice.h"
#include "shell/layers.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QTabWidget;

namespace ridgewise::shell {

class CComparePanel;
class CGalleryPanel;
class CRidgewiseDoc;
class CRidgewiseView;

// The main window: the specified menu bar and the one view, no toolbar, no
// status bar. Beside them the examiner's tools: a View menu at the menu bar's
// corner, a Compare page next to the print, a Gallery panel and a status line.
class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    CMainFrame(CRidgewiseDoc& doc, CRidgewiseView* view, QWidget* parent = nullptr);

    CRidgewiseView* view() const { return view_; }
    CComparePanel* compare_panel() const { return compare_; }
    CGalleryPanel* gallery_panel() const { return gallery_; }
    QTabWidget* pages() const { return pages_; }
    QMenu* view_menu() const { return view_menu_; }
    QAction* layer_action(Layer layer) const { return layer_actions_.at(layer); }
    // The status line's text: image size, minutiae, cursor position, zoom.
    QString status_text() const;

    // The prints opened most recently, newest first.
    static QStringList recent_prints();

    // The matcher of the comparison, remembered between runs.
    MatcherKind matcher() const { return matcher_; }
    void set_matcher(MatcherKind matcher);
    QAction* matcher_action(MatcherKind matcher) const { return matcher_actions_.at(matcher); }

  signals:
    void about_requested();
    void file_new_requested();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void create_menus();
    void create_accelerators();
    void create_examiner_tools();
    void create_view_menu();
    void update_caption(const QString& document_title);
    void update_status();
    void update_recent_menu();
    void remember_print(const QString& path);
    void show_comparison();

    CRidgewiseDoc& doc_;
    CRidgewiseView* view_;

    QTabWidget* pages_ = nullptr;
    CComparePanel* compare_ = nullptr;
    CGalleryPanel* gallery_ = nullptr;
    QDockWidget* gallery_dock_ = nullptr;
    QMenu* view_menu_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    std::map<Layer, QAction*> layer_actions_;
    std::map<MatcherKind, QAction*> matcher_actions_;
    MatcherKind matcher_ = MatcherKind::neighbour;
    QLabel* status_size_ = nullptr;
    QLabel* status_minutiae_ = nullptr;
    QLabel* status_cursor_ = nullptr;
    QLabel* status_zoom_ = nullptr;
    QLabel* status_legend_ = nullptr;
    QPoint cursor_{-1, -1};
};

}  // namespace ridgewise::shell
