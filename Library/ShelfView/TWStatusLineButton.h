#pragma once

#include <QtWidgets/QAbstractButton>

// A button whose title reads as the continuation of a status line beside it (the shelf's sorts button after its item
// count): drawn in the line's font and text colour, left-aligned, with no margin of its own, so that one space
// apart from the line's text the two read as one sentence. A title cut for want of room ends in an ellipsis and
// shows whole as the tooltip. Owned by its parent; main thread only.
class TWStatusLineButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TWStatusLineButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
