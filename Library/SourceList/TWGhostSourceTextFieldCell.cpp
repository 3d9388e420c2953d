/*
 * Picks the label's colour from the background style: half-transparent black for non-empty text on
 * a normal background, otherwise the palette's foreground colour; changing the style schedules a
 * repaint.
 */
#include "TWGhostSourceTextFieldCell.h"

TWGhostSourceTextFieldCell::TWGhostSourceTextFieldCell(QWidget *parent) : TWElidingTextFieldCell(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TWGhostSourceTextFieldCell::setInteriorBackgroundStyle(BackgroundStyle style)
{
    if (style == m_backgroundStyle)
        return;
    m_backgroundStyle = style;
    update();
}

QColor TWGhostSourceTextFieldCell::effectiveTextColor() const
{
    if (m_backgroundStyle == BackgroundStyle::Normal && !text().isEmpty())
        return QColor::fromRgbF(0, 0, 0, 0.5);
    return palette().color(foregroundRole());
}
