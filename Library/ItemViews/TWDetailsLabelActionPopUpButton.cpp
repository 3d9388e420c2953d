/*
 * A tool button that paints itself: the title goes right-aligned up to a fixed strip at the right
 * edge, and the cell draws the arrow inside that strip. Title changes alter the size hint, while
 * colour and arrow changes only repaint.
 */
#include "TWDetailsLabelActionPopUpButton.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionToolButton>

namespace {

// Room for the arrow after the title.
constexpr int arrowWidth = 14;

} // namespace

TWDetailsLabelActionPopUpButton::TWDetailsLabelActionPopUpButton(QWidget *parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    m_titleColor = TWDetailsLabelActionPopUpButtonCell::secondaryLabelColor(this);
}

TWDetailsLabelActionPopUpButton::~TWDetailsLabelActionPopUpButton() = default;

void TWDetailsLabelActionPopUpButton::setTitle(const QString &title)
{
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

void TWDetailsLabelActionPopUpButton::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    update();
}

// Only a repaint is needed, because sizeHint and the title's rectangle reserve the arrow strip
// either way; the title does not shift when the arrow goes.
void TWDetailsLabelActionPopUpButton::setPopUpButtonIsHidden(bool hidden)
{
    if (hidden == m_popUpButtonIsHidden)
        return;
    m_popUpButtonIsHidden = hidden;
    update();
}

QMargins TWDetailsLabelActionPopUpButton::alignmentRectInsets() const
{
    return QMargins(5, 2, 5, 2);
}

QSize TWDetailsLabelActionPopUpButton::sizeHint() const
{
    // A title 60 wide in a font 13 high gives 60 + 14 + 4 = 78 by 17.
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + arrowWidth + 4, metrics.height() + 4);
}

void TWDetailsLabelActionPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect frame = rect();
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    m_cell.drawBorderAndBackgroundWithFrame(painter, QRectF(frame.right() - arrowWidth, 0, arrowWidth, frame.height()),
                                            this, m_popUpButtonIsHidden);
    const auto title = m_cell.attributedTitle(text(), this);
    // A disabled button takes its colour from the palette, as the cell's colour does not depend on
    // the enabled state.
    painter.setPen(isEnabled() ? title.color : palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(frame.adjusted(2, 0, -arrowWidth, 0), Qt::AlignRight | Qt::AlignVCenter, title.string);
}
