#include "TWLinenBehindClipViewView.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

TWLinenBehindClipViewView::TWLinenBehindClipViewView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, isOpaque());
}

QColor TWLinenBehindClipViewView::backgroundColor() const
{
    return m_backgroundColor;
}

void TWLinenBehindClipViewView::setBackgroundColor(const QColor &backgroundColor)
{
    m_backgroundColor = backgroundColor;
    update();
}

void TWLinenBehindClipViewView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The area under a page is the palette's dark shade, so it follows light and dark appearances.
    const QColor color = m_backgroundColor.isValid() ? m_backgroundColor : palette().color(QPalette::Dark);
    painter.fillRect(event->rect(), color);
}
