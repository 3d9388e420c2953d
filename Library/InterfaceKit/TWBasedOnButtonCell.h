#pragma once

#include "ButtonCell.h"

// A flat button: no bezel but a hairline near its bottom edge, and a dimmed interior. Main thread.
class TWBasedOnButtonCell : public appkit::ButtonCell {
    Q_OBJECT
public:
    // Shadowless square bezel style, as interface code stores it.
    static constexpr int ShadowlessSquareBezelStyle = 6;

    explicit TWBasedOnButtonCell(QWidget *parent = nullptr);

    void drawBezelWithFrame(QPainter &painter, const QRectF &frame) override;
    void drawInteriorWithFrame(QPainter &painter, const QRectF &frame) override;
};
