/*
 * Paints the tray mark in a fixed 64-unit space that is scaled to the pixel size asked for, so one
 * outline serves all sizes. tray_icon has render_pixmap paint each entry of ICON_SIZES, and
 * render_pixmap takes the mark's colour from mark_color. No state is kept between calls.
 */
#include "widgets/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPointF>

#include "widgets/qt_text.h"

namespace vorantis {

namespace {

// Outline of the mark on the 64-unit canvas: two stems joined by a V.
constexpr QPointF MARK_POINTS[] = {{14.0, 13.0}, {23.5, 13.0}, {32.0, 36.0}, {40.5, 13.0}, {50.0, 13.0},
                                   {50.0, 51.0}, {43.5, 51.0}, {43.5, 25.5}, {35.0, 46.0}, {29.0, 46.0},
                                   {20.5, 25.5}, {20.5, 51.0}, {14.0, 51.0}};

}  // namespace

QString mark_color(const Theme& theme, const QString& display_state) {
    if (display_state == QLatin1String("connected")) return QString::fromLatin1(BRAND_RED);
    if (display_state == QLatin1String("reconnecting")) return qs(theme.accent);
    return QString::fromLatin1(MARK_GREY);
}

QImage render_pixmap(const Theme& theme, const QString& display_state, int size, bool muted) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; unfilled, the area outside the rounded corners would
    // show them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // ICON_CANVAS is a double, so the division keeps its fraction: size 16 gives 0.25, and the
    // 8-unit corner becomes 2 px.
    painter.scale(size / ICON_CANVAS, size / ICON_CANVAS);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QString::fromLatin1(BRAND_GROUND)));
    painter.drawRoundedRect(QRectF(0, 0, ICON_CANVAS, ICON_CANVAS), ICON_CORNER, ICON_CORNER);
    painter.setBrush(QColor(mark_color(theme, display_state)));
    painter.drawPolygon(MARK_POINTS, static_cast<int>(std::size(MARK_POINTS)));
    if (muted) {
        // Big enough to be seen at 16 px: a quarter of the icon, over the mark's lower right.
        const QPointF centre(47.0, 47.0);
        // The larger disc in the ground colour leaves a 3-unit ring around the badge (18 - 15),
        // which parts it from the mark in any colour.
        painter.setBrush(QColor(QString::fromLatin1(BRAND_GROUND)));
        painter.drawEllipse(centre, 18.0, 18.0);
        painter.setBrush(QColor(QString::fromLatin1(MUTE_BADGE)));
        painter.drawEllipse(centre, 15.0, 15.0);
        QPen bar(QColor(QString::fromLatin1(BRAND_GROUND)), 5.0, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(bar);
        // Half the bar is about 12.0 units long (8.5 on each axis) and the round cap adds 2.5, so
        // it ends at 14.5, just inside the badge's radius of 15.
        painter.drawLine(centre + QPointF(-8.5, -8.5), centre + QPointF(8.5, 8.5));
    }
    painter.end();
    return image;
}

QIcon tray_icon(const Theme& theme, const QString& display_state, bool muted) {
    QIcon icon;
    for (int size : ICON_SIZES)
        icon.addPixmap(QPixmap::fromImage(render_pixmap(theme, display_state, size, muted)));
    return icon;
}

}  // namespace vorantis
