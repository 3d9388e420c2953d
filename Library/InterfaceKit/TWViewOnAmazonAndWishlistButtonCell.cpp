/*
 * Varies a button's look by its state: each draw override tests one condition and leaves the
 * drawing itself to appkit::ButtonCell.
 */
#include "TWViewOnAmazonAndWishlistButtonCell.h"

#include <QtGui/QPainter>

TWViewOnAmazonAndWishlistButtonCell::TWViewOnAmazonAndWishlistButtonCell(QWidget *parent) : appkit::ButtonCell(parent)
{}

void TWViewOnAmazonAndWishlistButtonCell::drawWithFrame(QPainter &painter, const QRectF &frame)
{
    if (!isEnabled())
        return;
    appkit::ButtonCell::drawWithFrame(painter, frame);
}

void TWViewOnAmazonAndWishlistButtonCell::drawInteriorWithFrame(QPainter &painter, const QRectF &frame)
{
    if (state() != 0) {
        appkit::ButtonCell::drawInteriorWithFrame(painter, frame);
        return;
    }
    // Opacity is painter state that outlasts this call, hence the return to 1 afterwards.
    painter.setOpacity(0.7);
    appkit::ButtonCell::drawInteriorWithFrame(painter, frame);
    painter.setOpacity(1);
}
