/*
 * Changes a button's border and image with the pointer: enter and leave events switch the border,
 * while the image is chosen again at each draw from the state and the pointer's position.
 */
#include "TWSourceListExpandingBaseboardButtonCell.h"

#include "TWExpectImageNamed.h"

#include <QtGui/QCursor>

TWSourceListExpandingBaseboardButtonCell::TWSourceListExpandingBaseboardButtonCell(QWidget *parent)
    : TWBaseboardButtonCell(parent)
{
    // Makes Qt repaint on enter and leave, the moments when the image choice can change.
    setAttribute(Qt::WA_Hover);
    setBordered(false);
}

bool TWSourceListExpandingBaseboardButtonCell::showsExpandingImage() const
{
    // The pointer is asked for where it is now, not where the last event saw it.
    return state() == 1 || rect().contains(mapFromGlobal(QCursor::pos()));
}

void TWSourceListExpandingBaseboardButtonCell::drawImage(QPainter &painter, const QImage &image, const QRectF &frame)
{
    if (!showsExpandingImage()) {
        TWBaseboardButtonCell::drawImage(painter, image, frame);
        return;
    }
    const QImage expanding = TWExpectImageNamed::imageNamed(QStringLiteral("ExpandSourceListTemplate"), true);
    // The replacement is fetched by name, so it is resized for the control before the base class
    // draws it.
    TWBaseboardButtonCell::drawImage(painter, resizeImage(expanding, controlSize()), frame);
}

void TWSourceListExpandingBaseboardButtonCell::enterEvent(QEnterEvent *event)
{
    setBordered(true);
    TWBaseboardButtonCell::enterEvent(event);
}

void TWSourceListExpandingBaseboardButtonCell::leaveEvent(QEvent *event)
{
    setBordered(false);
    TWBaseboardButtonCell::leaveEvent(event);
}
