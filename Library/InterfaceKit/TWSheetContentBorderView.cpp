/*
 * Paints a grey vertical gradient over the whole widget, then overlays three shifted frames to
 * give bevelled edges at top and bottom.
 */
#include "TWSheetContentBorderView.h"

#include "PaintingHelpers.h"

#include <QtGui/QPainter>

namespace {

QColor white(qreal level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}

// Shared by every sheet border.
const QGradientStops &backdropStops()
{
    static const QGradientStops stops = {{0.0, white(0.6)}, {1.0, white(0.75)}};
    return stops;
}

} // namespace

TWSheetContentBorderView::TWSheetContentBorderView(QWidget *parent) : QWidget(parent) {}

void TWSheetContentBorderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Measured with y growing upwards from the bottom edge.
    painter.translate(0, height());
    painter.scale(1, -1);
    const QRectF bounds(rect());
    painter.fillRect(bounds, appkit::PaintingHelpers::linearGradientInRect(bounds, 90, backdropStops()));
    // The frames lie one unit outside the widget, so their sides are clipped. At height 100 they
    // span -2 to 100, -3 to 99 and 0 to 102, leaving two top edges and one bottom edge in view.
    const QRectF r = bounds.adjusted(-1, -1, 1, 1);
    appkit::PaintingHelpers::frameRect(painter, r.translated(0, -1), white(0.25));
    appkit::PaintingHelpers::frameRect(painter, r.translated(0, -2), white(0.85));
    appkit::PaintingHelpers::frameRect(painter, r.translated(0, 1), white(0.4));
}
