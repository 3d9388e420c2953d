#pragma once

#include "TWBaseboardButtonCell.h"

// The bottom-bar button that widens the source list: its border shows only while the mouse is inside, and it shows
// the "ExpandSourceListTemplate" image when it is on or the mouse is over it, its own image otherwise. Owned by the
// bottom bar; main thread only.
class TWSourceListExpandingBaseboardButtonCell : public TWBaseboardButtonCell {
    Q_OBJECT
public:
    explicit TWSourceListExpandingBaseboardButtonCell(QWidget *parent = nullptr);

    void drawImage(QPainter &painter, const QImage &image, const QRectF &frame) override;
    // Whether the expanding image is the one drawn now.
    bool showsExpandingImage() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
