/*
 * Shows a Session in a scroll area and serves as the UserInterface the session calls back for file
 * choices, messages, the wait cursor and a new image's size, while the view's slots run the
 * session's commands through run(). Each paint rebuilds the picture from the session's image
 * record and draws it under the current zoom and scroll. The grey print captured at load time, the
 * block maps and the minutiae overlay go on top as the LayerSet allows. Dropped files and the path
 * entry points hand a path through next_choice_, which choose_file returns in place of the dialog.
 */
#include "shell/ridgewise_view.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "workflow/dispatch.h"
#include "workflow/overlay.h"

namespace ridgewise::shell {

namespace {

// Maps the workflow's icon kinds to QMessageBox icons; none, and any value not listed, falls
// through to NoIcon.
QMessageBox::Icon message_box_icon(MessageIcon icon)
{
    switch (icon) {
        case MessageIcon::information:
            return QMessageBox::Information;
        case MessageIcon::warning:
            return QMessageBox::Warning;
        case MessageIcon::error:
            return QMessageBox::Critical;
        case MessageIcon::none:
            break;
    }
    return QMessageBox::NoIcon;
}

// Uses the view's explicit length, so the text need not be null-terminated.
QString to_qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Limits for set_zoom's clamp; zoom_by goes through set_zoom, so it stays within them too.
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 16.0;

}  // namespace

// Reads alternating name and pattern fields; an odd trailing field is ignored and an empty name
// stops the loop. "Images|*.bmp|All|*.*||" gives "Images (*.bmp)" and "All (*.*)", then stops at
// the empty field.
QStringList name_filters_from(std::string_view filter)
{
    const QStringList parts = to_qstring(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        const QString& pattern = parts[i + 1];
        if (name.isEmpty()) break;
        // Qt reads the patterns from a trailing "(...)"; the names already end with one.
        filters << (name.endsWith("(" + pattern + ")") ? name : QString("%1 (%2)").arg(name, pattern));
    }
    return filters;
}

void use_name_filters(QFileDialog& dialog, std::string_view filter)
{
    dialog.setNameFilters(name_filters_from(filter));
    // The dialog applies a chosen filter to its model before it reports the choice, so
    // widening the patterns here is what the list ends up showing.
    const auto widen = [&dialog](const QString& chosen) {
        // Takes the patterns from the last parenthesised group of the chosen filter; a filter
        // without one is left to Qt.
        const qsizetype open = chosen.lastIndexOf('(');
        if (open < 0 || !chosen.endsWith(')')) return;
        QStringList patterns = chosen.mid(open + 1, chosen.size() - open - 2).split(' ', Qt::SkipEmptyParts);
        // Only groups containing "*.*" are changed: each "*.*" becomes "*", so names without a dot
        // are listed too, and the other patterns of the group are kept.
        if (!patterns.contains("*.*")) return;
        for (QString& pattern : patterns)
            if (pattern == "*.*") pattern = "*";
        // The patterns go straight to the dialog's own QFileSystemModel found by findChild; if
        // none is found, Qt's own matching stays.
        if (auto* model = dialog.findChild<QFileSystemModel*>()) model->setNameFilters(patterns);
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, widen);
    // filterSelected covers later choices; this call covers the filter selected at the start.
    widen(dialog.selectedNameFilter());
}

QString dropped_file(const QMimeData* data)
{
    // Non-local URLs are skipped; no local file gives an empty string, which the drag handlers
    // treat as a refusal.
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

CRidgewiseView::CRidgewiseView(QWidget* parent)
    : QAbstractScrollArea(parent), session_(*this), layers_(LayerSet::from_settings())
{
    setObjectName("ridgewiseView");
    // The view paints its whole background itself. Mouse tracking makes cursor_moved fire without
    // a button held, and drops are accepted on both the area and its viewport.
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    update_scroll_bars();
}

void CRidgewiseView::on_initial_update()
{
    // Resets only the scroll range; zoom, layers and the session's record are untouched.
    scroll_size_ = QSize(100, 100);
    update_scroll_bars();
    viewport()->update();
}

QImage CRidgewiseView::displayed_image() const
{
    const ImageRecord& record = session_.record();
    // A record without a loaded image, or with a size that is not positive, gives a null image.
    if (!record.image_loaded || record.width <= 0 || record.height <= 0) return {};
    QImage image(record.width, record.height, QImage::Format_Indexed8);
    // The colour table sits at a fixed place of the info block, as blue, green, red, reserved.
    const auto table = record.colour_table();
    // 256 table entries of four bytes each; pixel rows are read below at a stride of exactly width
    // bytes.
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) {
        const auto* entry = &table[static_cast<std::size_t>(i) * 4];
        colours[i] = qRgb(entry[2], entry[1], entry[0]);
    }
    image.setColorTable(colours);
    // Stored rows run bottom-up; the picture is shown upright.
    for (int row = 0; row < record.height; ++row) {
        const auto* source = record.pixels.data() + static_cast<std::size_t>(row) * record.width;
        std::copy(source, source + record.width, image.scanLine(record.height - 1 - row));
    }
    return image;
}

std::optional<std::string> CRidgewiseView::choose_file(std::string_view filter)
{
    // A pending path is returned once and cleared, so a second choose_file within the same command
    // falls back to the dialog.
    if (next_choice_) {
        // A dropped or recent file stands in for the dialog's answer.
        last_chosen_ = *next_choice_;
        next_choice_.reset();
        return last_chosen_.toStdString();
    }
    QFileDialog dialog(this);
    // Qt's own dialog is used; use_name_filters looks for the QFileSystemModel inside it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    use_name_filters(dialog, filter);
    // Cancel or an empty selection gives nullopt; last_chosen_ changes only on an accepted choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    last_chosen_ = dialog.selectedFiles().front();
    return last_chosen_.toStdString();
}

void CRidgewiseView::show_message(std::string_view text, std::string_view caption, MessageIcon icon)
{
    QMessageBox box(message_box_icon(icon), to_qstring(caption), to_qstring(text), QMessageBox::Ok, this);
    box.exec();
}

void CRidgewiseView::begin_wait_cursor()
{
    // Each begin pushes one override cursor; wait_depth_ counts them, so end never pops more than
    // were pushed.
    ++wait_depth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CRidgewiseView::end_wait_cursor()
{
    // An end without a matching begin is ignored.
    if (wait_depth_ == 0) return;
    --wait_depth_;
    QApplication::restoreOverrideCursor();
}

void CRidgewiseView::request_repaint(bool /*erase*/)
{
    // Every paint fills the background first, so erasing needs nothing more.
    viewport()->update();
}

void CRidgewiseView::repaint_now()
{
    // Paints synchronously, unlike request_repaint, which only schedules a paint.
    viewport()->repaint();
}

void CRidgewiseView::set_scroll_size(int width, int height)
{
    // The session sets the size right after every successful load, while the
    // record still holds the print as read: the grey layer keeps that.
    scroll_size_ = QSize(width, height);
    loaded_image_ = displayed_image();
    update_scroll_bars();
    // The path reported is last_chosen_, the one choose_file returned most recently.
    emit print_loaded(last_chosen_);
}

bool CRidgewiseView::run(const std::function<bool()>& command)
{
    bool done = false;
    // done stays false unless the command itself ran and returned true.
    run_command(*this, [&] { done = command(); });
    // A command that failed half-way must not leave the wait cursor on.
    while (wait_depth_ > 0) end_wait_cursor();
    viewport()->update();
    return done;
}

void CRidgewiseView::on_open_image()
{
    run([this] { return session_.on_open_image(); });
}

void CRidgewiseView::on_enroll()
{
    // Only a successful Enroll replaces both snapshots; after a failure, the earlier enrolled and
    // current prints stay.
    if (!run([this] { return session_.on_enroll(); })) return;
    current_ = snapshot();
    enrolled_ = current_;
    emit enrolled();
}

void CRidgewiseView::on_verify()
{
    // Verify replaces only the current print; the enrolled one stays as it was.
    if (!run([this] { return session_.on_verify(); })) return;
    current_ = snapshot();
    emit verified();
}

void CRidgewiseView::open_file(const QString& path)
{
    // The first choose_file of the command takes the path; the reset afterwards clears it if the
    // command never asked for a file.
    next_choice_ = path;
    on_open_image();
    next_choice_.reset();
}

void CRidgewiseView::enroll_file(const QString& path)
{
    next_choice_ = path;
    on_enroll();
    next_choice_.reset();
}

void CRidgewiseView::verify_file(const QString& path)
{
    next_choice_ = path;
    on_verify();
    next_choice_.reset();
}

PrintSnapshot CRidgewiseView::snapshot() const
{
    PrintSnapshot print;
    const ImageRecord& record = session_.record();
    print.path = last_chosen_;
    print.loaded = loaded_image_;
    // loaded is the picture at load time; processed is the picture as it stands after the command.
    print.processed = displayed_image();
    print.width = record.width;
    print.height = record.height;
    const auto minutiae = session_.minutiae();
    print.minutiae.assign(minutiae.begin(), minutiae.end());
    print.store = session_.tested_store();
    // Maps and elastic data are copied only when the session has detector outputs; otherwise they
    // keep PrintSnapshot's defaults.
    if (const DetectorOutput* outputs = session_.detector_outputs()) {
        print.maps = outputs->maps;
        print.elastic = session_.tested_elastic();
    }
    return print;
}

void CRidgewiseView::set_layers(const LayerSet& layers)
{
    // An equal set changes nothing: no settings write, no repaint, no signal.
    if (layers == layers_) return;
    layers_ = layers;
    layers_.save_to_settings();
    viewport()->update();
    emit layers_changed();
}

void CRidgewiseView::zoom_by(double factor, std::optional<QPoint> anchor)
{
    set_zoom(zoom_ * factor, anchor);
}

void CRidgewiseView::set_zoom(double zoom, std::optional<QPoint> anchor)
{
    // Clamping comes before the comparison, so asking past a limit already reached returns without
    // a signal.
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == zoom_) return;
    const QPointF at = anchor ? QPointF(*anchor) : QRectF(viewport()->rect()).center();
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Keeps the picture point under the anchor fixed. With anchor (100, 50), scroll (300, 200) and
    // zoom 2 the point is (200, 125); at zoom 4 the new scroll is (800 - 100, 500 - 50) = (700,
    // 450).
    const QPointF picture_point = (at + scroll) / zoom_;
    zoom_ = zoom;
    // The ranges are widened for the new zoom before the values are set, or setValue would clamp
    // them to the old range.
    update_scroll_bars();
    const QPointF new_scroll = picture_point * zoom_ - at;
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(new_scroll.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(new_scroll.y())));
    viewport()->update();
    emit zoom_changed(zoom_);
}

void CRidgewiseView::fit_to_window()
{
    if (!session_.record().image_loaded || scroll_size_.isEmpty()) return;
    // Scroll bars disappear at a fitting zoom, so fit to the whole area.
    const QSize area = maximumViewportSize();
    // The smaller ratio makes the whole picture fit: an area of 800 x 600 and a size of 400 x 500
    // give min(2.0, 1.2) = 1.2.
    set_zoom(std::min(static_cast<double>(area.width()) / scroll_size_.width(),
                      static_cast<double>(area.height()) / scroll_size_.height()));
}

std::optional<QPoint> CRidgewiseView::image_point_at(QPoint viewport_point) const
{
    const ImageRecord& record = session_.record();
    if (!record.image_loaded) return std::nullopt;
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Same mapping as set_zoom: viewport point plus scroll, divided by zoom, then floored so
    // negative fractions fall off the picture.
    const QPointF p = (QPointF(viewport_point) + scroll) / zoom_;
    const int x = static_cast<int>(std::floor(p.x()));
    const int y = static_cast<int>(std::floor(p.y()));
    // The bounds come from the record's size, not from the scroll size.
    if (x < 0 || y < 0 || x >= record.width || y >= record.height) return std::nullopt;
    return QPoint(x, y);
}

void CRidgewiseView::on_file_print()
{
    // The view prints nothing: a confirmed print dialog yields a blank page.
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter;
    if (painter.begin(&printer)) painter.end();
}

void CRidgewiseView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(viewport());
    // The base colour fills every paint, so an empty view shows only that.
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    if (!session_.record().image_loaded) return;
    // Translating before scaling multiplies picture coordinates by the zoom first, then shifts
    // them by the scroll offset.
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    painter.scale(zoom_, zoom_);
    // Pixels stay sharp squares when enlarged and are averaged when reduced.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1.0);
    // The grey layer needs a captured load image. When it is drawn, the binarized picture goes
    // over it at half opacity; otherwise it is drawn fully opaque.
    const bool grey = layers_.shown(Layer::grey) && !loaded_image_.isNull();
    if (grey) painter.drawImage(QPoint(0, 0), loaded_image_);
    if (layers_.shown(Layer::binarized)) {
        if (grey) painter.setOpacity(0.5);
        painter.drawImage(QPoint(0, 0), displayed_image());
        painter.setOpacity(1.0);
    }
    const DetectorOutput* outputs = session_.detector_outputs();
    // The session's overlay flag gates both the block maps and the minutiae; the minutiae also
    // need their layer shown.
    if (outputs && session_.overlay_visible())
        draw_block_maps(painter, outputs->maps, session_.record().height, layers_);
    if (session_.overlay_visible() && layers_.shown(Layer::minutiae)) draw_overlay(painter);
}

void CRidgewiseView::draw_overlay(QPainter& painter) const
{
    // Marks are drawn in picture coordinates without antialiasing, so they scale with the zoom
    // like the pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(255, 0, 0), kOverlayPenWidth, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const auto marks = overlay_marks(session_.minutiae(), session_.record().height, session_.overlay_scale());
    for (const OverlayMark& mark : marks) {
        painter.drawLine(mark.stroke.x1, mark.stroke.y1, mark.stroke.x2, mark.stroke.y2);
        if (mark.circle) {
            const OverlayBox& box = *mark.circle;
            // The box edges become a QRect of width right - left and height bottom - top.
            painter.drawEllipse(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top));
        }
    }
}

void CRidgewiseView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A resize changes the page size, which changes both the page steps and the ranges.
    update_scroll_bars();
}

void CRidgewiseView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    // Paint reads the scroll bar values itself, so a scroll only needs a repaint.
    viewport()->update();
}

void CRidgewiseView::wheelEvent(QWheelEvent* event)
{
    // Without Ctrl the wheel scrolls as usual.
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    const int steps = event->angleDelta().y();
    // One notch of 120 units zooms by 1.25 around the cursor; two notches give 1.5625, and a notch
    // down divides by 1.25.
    if (steps != 0) zoom_by(std::pow(1.25, steps / 120.0), event->position().toPoint());
    event->accept();
}

void CRidgewiseView::mouseMoveEvent(QMouseEvent* event)
{
    // Off the picture, or with nothing loaded, the signal carries (-1, -1).
    emit cursor_moved(image_point_at(event->position().toPoint()).value_or(QPoint(-1, -1)));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CRidgewiseView::leaveEvent(QEvent* event)
{
    emit cursor_moved(QPoint(-1, -1));
    QAbstractScrollArea::leaveEvent(event);
}

void CRidgewiseView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags that carry a local file are accepted; any other drag shows as refused.
    if (!dropped_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CRidgewiseView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!dropped_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CRidgewiseView::dropEvent(QDropEvent* event)
{
    const QString path = dropped_file(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    // Opened once the drop has finished, so that its messages never run
    // inside the drag's own event handling.
    QTimer::singleShot(0, this, [this, path] { open_file(path); });
}

void CRidgewiseView::update_scroll_bars()
{
    const QSize page = viewport()->size();
    const int width = static_cast<int>(std::ceil(scroll_size_.width() * zoom_));
    const int height = static_cast<int>(std::ceil(scroll_size_.height() * zoom_));
    horizontalScrollBar()->setPageStep(page.width());
    verticalScrollBar()->setPageStep(page.height());
    horizontalScrollBar()->setRange(0, std::max(0, width - page.width()));
    verticalScrollBar()->setRange(0, std::max(0, height - page.height()));
}

}  // namespace ridgewise::shell
