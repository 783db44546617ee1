/*
 * Paints the program's icon at any pixel size: a rounded cream square, five concentric ridge arcs
 * and a red minutia ring, all scaled from the size. program_icon puts five sizes into one QIcon so
 * Qt can pick the closest one.
 */
#include "shell/program_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace ridgewise::shell {

QPixmap program_icon_pixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(245, 240, 228));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.18, size * 0.18);

    // Concentric arcs opening downwards, like the core of a loop print.
    QPen ridge(QColor(60, 45, 40), size / 20.0, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(ridge);
    painter.setBrush(Qt::NoBrush);
    const QPointF centre(size * 0.5, size * 0.55);
    for (int i = 1; i <= 5; ++i) {
        const double r = size * 0.08 * i;
        // Angles are in sixteenths of a degree: each arc starts 20 degrees below the right and
        // sweeps 220 degrees counter-clockwise.
        painter.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -20 * 16, 220 * 16);
    }
    // A red minutia marker, as the program draws them.
    painter.setPen(QPen(QColor(255, 0, 0), size / 16.0));
    const double m = size * 0.09;
    painter.drawEllipse(QPointF(size * 0.74, size * 0.28), m, m);
    return pixmap;
}

QIcon program_icon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) icon.addPixmap(program_icon_pixmap(size));
    return icon;
}

}  // namespace ridgewise::shell
