#pragma once

#include <QApplication>
#include <QStringList>

#include <memory>

namespace ridgewise::shell {

class CMainFrame;
class CRidgewiseDoc;

class CRidgewiseApp : public QApplication {
    Q_OBJECT
  public:
    CRidgewiseApp(int& argc, char** argv);
    ~CRidgewiseApp() override;

    // Builds document, frame and view and shows the window maximized. The
    // first plain argument after the program name names the document.
    bool init_instance(const QStringList& arguments);
    void show_about_box();
    void on_file_new();

    CMainFrame* main_frame() const { return frame_.get(); }
    CRidgewiseDoc* document() const { return doc_.get(); }

  private:
    std::unique_ptr<CRidgewiseDoc> doc_;
    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace ridgewise::shell
