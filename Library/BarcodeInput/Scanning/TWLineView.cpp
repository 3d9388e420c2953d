#include "TWLineView.h"

#include <QtGui/QPainter>

TWLineView::TWLineView(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor TWLineView::lineColor() const
{
    // Text colour at a tenth, so the line follows light and dark palettes alike.
    QColor colour = palette().color(QPalette::WindowText);
    colour.setAlphaF(0.1f);
    return colour;
}

void TWLineView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), lineColor());
}
