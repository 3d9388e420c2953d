#include "TWDialogBubbleView.h"

#include "PaintingHelpers.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

constexpr qreal lineWidth = 1.0;
constexpr qreal tailHeight = 20.0;
constexpr qreal cornerRadius = 10.0;
constexpr qreal tailWidth = 10.0;

} // namespace

TWDialogBubbleView::TWDialogBubbleView(QWidget *parent) : QWidget(parent) {}

void TWDialogBubbleView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal scale = appkit::PaintingHelpers::devicePixelRatio(painter);
    // The whole bubble always, clipped to what needs drawing: a part drawn on its own would be a smaller bubble.
    // Measured with y growing upwards from the bottom edge.
    painter.translate(0, height());
    painter.scale(1, -1);
    const QRectF r = appkit::PaintingHelpers::alignToDevicePixels(QRectF(rect()), scale)
                         .adjusted(lineWidth, lineWidth, -lineWidth, -lineWidth);
    const QRectF body = r.adjusted(0, tailHeight, 0, 0);

    QPainterPath path;
    path.addRoundedRect(body, cornerRadius, cornerRadius);
    const qreal b = body.top();
    path.moveTo(b, b);
    path.lineTo(0, 0);
    path.lineTo(b + tailWidth, b);

    painter.setRenderHint(QPainter::Antialiasing);
    // Butt ends and mitred corners (limit 10), the way paths are stroked unless told otherwise.
    QPen pen(Qt::black, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
    painter.fillPath(path, QColor::fromRgbF(1, 1, 0));
}
