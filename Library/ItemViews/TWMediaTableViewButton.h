#pragma once

#include "TWControlWithKeyboardInputDelegate.h"

#include <QtWidgets/QCheckBox>

// The check box of list cells and of the details fields: it passes Tab and the vertical arrows on as editing
// movements, and its focus ring surrounds the box, not the title. Main thread only.
class TWMediaTableViewButton : public QCheckBox, public TWControlWithKeyboardInputDelegate {
    Q_OBJECT

public:
    explicit TWMediaTableViewButton(QWidget *parent = nullptr);
    bool canBecomeKeyView() const { return focusPolicy() != Qt::NoFocus; }
    // Where the focus ring goes: the box inside the bounds.
    QRect focusRingMaskRect() const;

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
