#pragma once

#include "BKResizingPopUpButton.h"
#include "TWControlWithKeyboardInputDelegate.h"

#include <QtCore/QMargins>

// The pop-up button of list cells and of the details fields (the media type): it passes Tab and the vertical arrows
// on as editing movements, and lines up with text beside it by wider alignment insets. Main thread only.
class TWMediaTableViewPopUpButton : public BKResizingPopUpButton, public TWControlWithKeyboardInputDelegate {
    Q_OBJECT

public:
    explicit TWMediaTableViewPopUpButton(QWidget *parent = nullptr);
    bool canBecomeKeyView() const { return focusPolicy() != Qt::NoFocus; }
    // 2 points more at the top and bottom and 10 at the left than a plain pop-up button.
    QMargins alignmentRectInsets() const;

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
};
