/*
 * Key presses are offered to the inherited keyDown first, and QCheckBox handles those it declines.
 * Painting is split in two: the style draws the check box as if unfocused, then a ring is added
 * around the indicator alone.
 */
#include "TWMediaTableViewButton.h"

#include "PaintingHelpers.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStylePainter>

TWMediaTableViewButton::TWMediaTableViewButton(QWidget *parent) : QCheckBox(parent) {}

bool TWMediaTableViewButton::event(QEvent *event)
{
    // Handled here and not in keyPressEvent, because QWidget::event turns Tab into a focus change
    // first.
    if (event->type() == QEvent::KeyPress && keyDown(this, *static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QCheckBox::event(event);
}

void TWMediaTableViewButton::focusInEvent(QFocusEvent *event)
{
    QCheckBox::focusInEvent(event);
    scrollControlToVisible(this);
}

QRect TWMediaTableViewButton::focusRingMaskRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
}

void TWMediaTableViewButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const bool focused = option.state & QStyle::State_HasFocus;
    // With this flag left set, the style could draw its own focus mark as well as the ring below.
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_CheckBox, option);
    if (focused) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(focusRingMaskRect()), 3, 3);
        appkit::PaintingHelpers::drawFocusRing(painter, ring, palette().color(QPalette::Highlight));
    }
}
