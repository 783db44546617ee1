#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QSize>

#include <functional>

#include "workflow/session.h"
#include "workflow/user_interface.h"

namespace ridgewise::shell {

// The one view: draws the session's image at natural size with the minutiae
// overlay, forwards the commands to the session and shows what it says.
class CRidgewiseView : public QAbstractScrollArea, public UserInterface {
    Q_OBJECT
  public:
    explicit CRidgewiseView(QWidget* parent = nullptr);

    const Session& session() const { return session_; }
    Session& session() { return session_; }
    QSize scroll_size() const { return scroll_size_; }

    // Runs when the view meets a new document: a 100 x 100 scroll range; a
    // loaded image stays.
    void on_initial_update();

    // The picture as the view shows it (rows top-down, current colour table);
    // null before the first load.
    QImage displayed_image() const;

    // UserInterface
    std::optional<std::string> choose_file(std::string_view filter) override;
    void show_message(std::string_view text, std::string_view caption, MessageIcon icon) override;
    void begin_wait_cursor() override;
    void end_wait_cursor() override;
    void request_repaint(bool erase) override;
    void repaint_now() override;
    void set_scroll_size(int width, int height) override;

  public slots:
    void on_open_image();
    void on_enroll();
    void on_verify();
    void on_file_print();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void update_scroll_bars();
    void run(const std::function<void()>& command);
    void draw_overlay(class QPainter& painter) const;

    Session session_;
    QSize scroll_size_{100, 100};
    int wait_depth_ = 0;
};

// "Name|pattern|Name|pattern||" as Qt name filters ("Name (pattern)").
QStringList name_filters_from(std::string_view filter);

}  // namespace ridgewise::shell
