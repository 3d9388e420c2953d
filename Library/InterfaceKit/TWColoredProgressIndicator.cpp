/*
 * Recolours the style's own progress bar by drawing it into an off-screen image, tinting that and
 * painting the result on the widget.
 */
#include "TWColoredProgressIndicator.h"

#include "PaintingHelpers.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionProgressBar>

TWColoredProgressIndicator::TWColoredProgressIndicator(QWidget *parent) : QProgressBar(parent)
{
    setTextVisible(false);
}

QColor TWColoredProgressIndicator::indicatorColor()
{
    return QColor::fromRgbF(0, 0.6f, 0, 1);
}

void TWColoredProgressIndicator::paintEvent(QPaintEvent *)
{
    QImage layer = appkit::PaintingHelpers::transparencyLayer(size(), devicePixelRatioF());
    {
        // The inner block ends this painter before the image is drawn.
        QPainter layerPainter(&layer);
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        style()->drawControl(QStyle::CE_ProgressBar, &option, &layerPainter, this);
        // Keeps the alpha the style drew and replaces its colours, so undrawn parts stay
        // transparent.
        layerPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        layerPainter.fillRect(QRectF(rect()), indicatorColor());
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), layer);
}
