#pragma once

#include "ButtonCell.h"

// A button that disappears while disabled and is drawn dimmed (70 % opacity inside its bezel) while off.
// Main thread.
class TWViewOnAmazonAndWishlistButtonCell : public appkit::ButtonCell {
    Q_OBJECT
public:
    explicit TWViewOnAmazonAndWishlistButtonCell(QWidget *parent = nullptr);

    void drawWithFrame(QPainter &painter, const QRectF &frame) override;
    void drawInteriorWithFrame(QPainter &painter, const QRectF &frame) override;
};
