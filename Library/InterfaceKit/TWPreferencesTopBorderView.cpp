#include "TWPreferencesTopBorderView.h"

#include "PaintingHelpers.h"

#include <QtGui/QPainter>

namespace {

QColor white(qreal level, qreal alpha = 1.0)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

} // namespace

TWPreferencesTopBorderView::TWPreferencesTopBorderView(QWidget *parent) : QWidget(parent) {}

void TWPreferencesTopBorderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Drawn from the bounds and clipped to what needs drawing, so a partial redraw puts the lines where a whole one
    // does. Measured with y growing upwards from the bottom edge.
    painter.translate(0, height());
    painter.scale(1, -1);
    const QRectF r(rect());
    painter.fillRect(r.adjusted(-1, 0, 1, 0).translated(0, 2), white(2.0 / 3.0));
    appkit::PaintingHelpers::frameRect(painter, r.adjusted(-1, 0, 1, 0).translated(0, 1), white(0.5));
    appkit::PaintingHelpers::frameRect(painter, r.adjusted(-1, -1, 1, 1).translated(0, 1), white(1.0, 0.8));
}
