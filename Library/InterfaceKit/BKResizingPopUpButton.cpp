/*
 * Gives a combo box the width of its current item by laying out a throwaway combo box that holds
 * that item alone, and has layouts ask again whenever the current index changes.
 */
#include "BKResizingPopUpButton.h"

BKResizingPopUpButton::BKResizingPopUpButton(QWidget *parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &QWidget::updateGeometry);
}

QSize BKResizingPopUpButton::intrinsicContentSize() const
{
    // The base class is named outright: the virtual sizeHint() leads back here and would recurse
    // without end.
    const int height = QComboBox::sizeHint().height();
    // A stand-in button that holds just the shown item, drawn the same way, measures the width.
    QComboBox measure;
    measure.setStyle(style());
    measure.setFont(font());
    measure.setIconSize(iconSize());
    measure.setFrame(hasFrame());
    measure.setSizeAdjustPolicy(sizeAdjustPolicy());
    measure.setMinimumContentsLength(minimumContentsLength());
    // With nothing chosen (index -1) the measuring button stays empty.
    if (currentIndex() >= 0)
        measure.addItem(itemIcon(currentIndex()), itemText(currentIndex()));
    return {measure.sizeHint().width(), height};
}

QSize BKResizingPopUpButton::sizeHint() const
{
    return intrinsicContentSize();
}

QSize BKResizingPopUpButton::minimumSizeHint() const
{
    return intrinsicContentSize();
}
