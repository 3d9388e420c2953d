#pragma once

#include "LevelIndicator.h"
#include "TWControlWithKeyboardInputDelegate.h"

// The rating control of list cells and of the details fields, which passes Tab and the vertical arrows on as
// editing movements. Main thread only.
class TWMediaTableViewLevelIndicator : public LevelIndicator, public TWControlWithKeyboardInputDelegate {
    Q_OBJECT

public:
    explicit TWMediaTableViewLevelIndicator(QWidget *parent = nullptr);
    bool canBecomeKeyView() const { return focusPolicy() != Qt::NoFocus; }

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
};
