#include "shell/ridgewise_view.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>

#include "workflow/dispatch.h"
#include "workflow/overlay.h"

namespace ridgewise::shell {

namespace {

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

QString to_qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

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

CRidgewiseView::CRidgewiseView(QWidget* parent) : QAbstractScrollArea(parent), session_(*this)
{
    setObjectName("ridgewiseView");
    viewport()->setAutoFillBackground(false);
    update_scroll_bars();
}

void CRidgewiseView::on_initial_update()
{
    set_scroll_size(100, 100);
    viewport()->update();
}

QImage CRidgewiseView::displayed_image() const
{
    const ImageRecord& record = session_.record();
    if (!record.image_loaded || record.width <= 0 || record.height <= 0) return {};
    QImage image(record.width, record.height, QImage::Format_Indexed8);
    // The colour table sits at a fixed place of the info block, as blue, green, red, reserved.
    const auto table = record.colour_table();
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
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(name_filters_from(filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

void CRidgewiseView::show_message(std::string_view text, std::string_view caption, MessageIcon icon)
{
    QMessageBox box(message_box_icon(icon), to_qstring(caption), to_qstring(text), QMessageBox::Ok, this);
    box.exec();
}

void CRidgewiseView::begin_wait_cursor()
{
    ++wait_depth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CRidgewiseView::end_wait_cursor()
{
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
    viewport()->repaint();
}

void CRidgewiseView::set_scroll_size(int width, int height)
{
    scroll_size_ = QSize(width, height);
    update_scroll_bars();
}

void CRidgewiseView::run(const std::function<void()>& command)
{
    run_command(*this, command);
    // A command that failed half-way must not leave the wait cursor on.
    while (wait_depth_ > 0) end_wait_cursor();
    viewport()->update();
}

void CRidgewiseView::on_open_image()
{
    run([this] { session_.on_open_image(); });
}

void CRidgewiseView::on_enroll()
{
    run([this] { session_.on_enroll(); });
}

void CRidgewiseView::on_verify()
{
    run([this] { session_.on_verify(); });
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
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    if (!session_.record().image_loaded) return;
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    painter.drawImage(QPoint(0, 0), displayed_image());
    if (session_.overlay_visible()) draw_overlay(painter);
}

void CRidgewiseView::draw_overlay(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(255, 0, 0), kOverlayPenWidth, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const auto marks = overlay_marks(session_.minutiae(), session_.record().height, session_.overlay_scale());
    for (const OverlayMark& mark : marks) {
        painter.drawLine(mark.stroke.x1, mark.stroke.y1, mark.stroke.x2, mark.stroke.y2);
        if (mark.circle) {
            const OverlayBox& box = *mark.circle;
            painter.drawEllipse(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top));
        }
    }
}

void CRidgewiseView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_bars();
}

void CRidgewiseView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    viewport()->update();
}

void CRidgewiseView::update_scroll_bars()
{
    const QSize page = viewport()->size();
    horizontalScrollBar()->setPageStep(page.width());
    verticalScrollBar()->setPageStep(page.height());
    horizontalScrollBar()->setRange(0, std::max(0, scroll_size_.width() - page.width()));
    verticalScrollBar()->setRange(0, std::max(0, scroll_size_.height() - page.height()));
}

}  // namespace ridgewise::shell
