#include "TWSourceListNameTextFieldCell.h"

TWSourceListNameTextFieldCell::TWSourceListNameTextFieldCell(QWidget *parent) : TWElidingTextFieldCell(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor TWSourceListNameTextFieldCell::effectiveTextColor() const
{
    // The active colour even when disabled: the dimming is ours, not the style's.
    QColor color = palette().color(QPalette::Active, foregroundRole());
    if (!isEnabled() && !text().isEmpty())
        color.setAlphaF(color.alphaF() * 0.6);
    return color;
}
