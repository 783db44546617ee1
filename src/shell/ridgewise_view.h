#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QMimeData>
#include <QPoint>
#include <QSize>

#include <functional>
#include <optional>

#include "shell/layers.h"
#include "shell/print_snapshot.h"
#include "workflow/session.h"

class QFileDialog;
#include "workflow/user_interface.h"

namespace ridgewise::shell {

// The one view: draws the session's image with the minutiae overlay, forwards
// the commands to the session and shows what it says. Beside that it zooms,
// draws the chosen layers, opens dropped files and remembers the prints it
// processed for the examiner's other views.
class CRidgewiseView : public QAbstractScrollArea, public UserInterface {
    Q_OBJECT
  public:
    explicit CRidgewiseView(QWidget* parent = nullptr);

    const Session& session() const { return session_; }
    Session& session() { return session_; }
    // The picture's scrollable size at natural size; the zoom multiplies it.
    QSize scroll_size() const { return scroll_size_; }

    // Runs when the view meets a new document: a 100 x 100 scroll range; a
    // loaded image stays.
    void on_initial_update();

    // The picture as the view shows it (rows top-down, current colour table);
    // null before the first load.
    QImage displayed_image() const;
    // The print as it was loaded, before any processing; null before a load.
    const QImage& loaded_image() const { return loaded_image_; }

    // The last enrolled and the last processed print (empty until then).
    const PrintSnapshot& enrolled_print() const { return enrolled_; }
    const PrintSnapshot& current_print() const { return current_; }

    const LayerSet& layers() const { return layers_; }
    void set_layers(const LayerSet& layers);

    double zoom() const { return zoom_; }
    // Zooms by `factor`, keeping the picture point under `anchor` (viewport
    // pixels) where it is; the viewport's centre when none is given.
    void zoom_by(double factor, std::optional<QPoint> anchor = std::nullopt);
    void set_zoom(double zoom, std::optional<QPoint> anchor = std::nullopt);
    void fit_to_window();
    // The picture pixel under the viewport point, or nothing off the picture.
    std::optional<QPoint> image_point_at(QPoint viewport_point) const;

    // Open, Enroll or Verify of `path` without the file dialog.
    void open_file(const QString& path);
    void enroll_file(const QString& path);
    void verify_file(const QString& path);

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

  signals:
    // A print was read from `path` (Open, Enroll or Verify).
    void print_loaded(const QString& path);
    void enrolled();
    void verified();
    // The picture pixel under the mouse, or (-1, -1) when off the picture.
    void cursor_moved(QPoint image_point);
    void zoom_changed(double zoom);
    void layers_changed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void update_scroll_bars();
    bool run(const std::function<bool()>& command);
    void draw_overlay(class QPainter& painter) const;
    PrintSnapshot snapshot() const;

    Session session_;
    QSize scroll_size_{100, 100};
    int wait_depth_ = 0;

    LayerSet layers_;
    double zoom_ = 1.0;
    QImage loaded_image_;
    QString last_chosen_;
    std::optional<QString> next_choice_;
    PrintSnapshot enrolled_;
    PrintSnapshot current_;
};

// "Name|pattern|Name|pattern||" as Qt name filters ("Name (pattern)").
QStringList name_filters_from(std::string_view filter);

// Gives the dialog those filters, where "*.*" lists every file as it does on the platform
// the captions come from (Qt would list only names with a dot).
void use_name_filters(QFileDialog& dialog, std::string_view filter);

// The first local file among dropped URLs, or an empty string.
QString dropped_file(const QMimeData* data);

}  // namespace ridgewise::shell
