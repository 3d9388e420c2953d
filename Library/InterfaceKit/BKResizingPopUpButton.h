#pragma once

#include <QtWidgets/QComboBox>

// A pop-up button as wide as the item it shows, not as its widest item: layouts size it from the shown item and
// resize it when the choice changes. Base of the media list's pop-up button. Main thread only.
class BKResizingPopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit BKResizingPopUpButton(QWidget *parent = nullptr);

    // The button's own height, and the width a button holding only the shown item would want.
    QSize intrinsicContentSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
