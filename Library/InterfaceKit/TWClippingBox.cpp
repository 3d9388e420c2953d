#include "TWClippingBox.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>

TWClippingBox::TWClippingBox(QWidget *parent) : appkit::Box(parent)
{
    setBoxType(BoxType::Custom);
}

QPainterPath TWClippingBox::clippingPath() const
{
    const qreal inset = borderWidth();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius(), cornerRadius());
    return path;
}

void TWClippingBox::resizeEvent(QResizeEvent *event)
{
    appkit::Box::resizeEvent(event);
    updateMask();
}

void TWClippingBox::boxGeometryChanged()
{
    updateMask();
}

void TWClippingBox::paintEvent(QPaintEvent *)
{
    // The box's own drawing is clipped smoothly here; the mask clips the subviews, which Qt draws after the box
    // with painters of their own, to the same shape a pixel at a time.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(clippingPath());
    drawBox(painter);
}

void TWClippingBox::updateMask()
{
    setMask(QRegion(clippingPath().toFillPolygon().toPolygon()));
}
