#pragma once

#include "ButtonCell.h"

// A button that looks like the arrow of a pull-down menu and sends its action as soon as the mouse goes down, so
// the menu it opens can follow the press. Main thread.
class TWActionMenuButtonCell : public appkit::ButtonCell {
    Q_OBJECT
public:
    explicit TWActionMenuButtonCell(QWidget *parent = nullptr);

    // The pull-down arrow at the control size, at the bottom centre of the frame; no title, image or border.
    void drawInteriorWithFrame(QPainter &painter, const QRectF &frame) override;
};
