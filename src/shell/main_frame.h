#pragma once

#include <QMainWindow>

namespace ridgewise::shell {

class CRidgewiseDoc;
class CRidgewiseView;

// The main window: menu bar and the one view; no toolbar, no status bar.
class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    CMainFrame(CRidgewiseDoc& doc, CRidgewiseView* view, QWidget* parent = nullptr);

    CRidgewiseView* view() const { return view_; }

  signals:
    void about_requested();
    void file_new_requested();

  private:
    void create_menus();
    void create_accelerators();
    void update_caption(const QString& document_title);

    CRidgewiseDoc& doc_;
    CRidgewiseView* view_;
};

}  // namespace ridgewise::shell
