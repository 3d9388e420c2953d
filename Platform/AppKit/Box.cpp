/*
 * Paints a box over the widget's whole rectangle, in one of three looks chosen by type. Setters
 * store their value and schedule a repaint; those for border width and corner radius call
 * boxGeometryChanged before that, so a subclass can adjust to the new shape first.
 */
#include "Box.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace appkit {

Box::Box(QWidget *parent) : QFrame(parent) {}

void Box::setBoxType(BoxType type)
{
    m_boxType = type;
    update();
}

void Box::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void Box::setFillColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void Box::setBorderWidth(qreal width)
{
    m_borderWidth = width;
    boxGeometryChanged();
    update();
}

void Box::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    boxGeometryChanged();
    update();
}

void Box::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawBox(painter);
}

void Box::drawBox(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    switch (m_boxType) {
    case BoxType::Separator: {
        // The line follows the longer side; a square box gets a vertical one. At 100 by 5 the
        // centre is 2.5, so it fills y 2 to 3.
        const QRectF line = bounds.width() > bounds.height()
                                ? QRectF(bounds.x(), bounds.center().y() - 0.5, bounds.width(), 1)
                                : QRectF(bounds.center().x() - 0.5, bounds.y(), 1, bounds.height());
        painter.fillRect(line, palette().color(QPalette::Mid));
        break;
    }
    case BoxType::Custom: {
        // A stroke straddles its path, so half the width keeps it inside: width 4 insets by 2 and
        // covers 0 to 4.
        const qreal inset = m_borderWidth / 2;
        QPainterPath path;
        path.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), m_cornerRadius, m_cornerRadius);
        painter.fillPath(path, m_fillColor);
        // Qt draws a pen of width 0 as a one-pixel line, so no border means no stroke.
        if (m_borderWidth > 0)
            painter.strokePath(path, QPen(m_borderColor, m_borderWidth));
        break;
    }
    case BoxType::Primary: {
        QPainterPath path;
        path.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.fillPath(path, palette().color(QPalette::AlternateBase));
        painter.strokePath(path, QPen(palette().color(QPalette::Mid), 1));
        break;
    }
    }
}

} // namespace appkit
