/*
 * Draws a button's interior as nothing but the style's down arrow, sized by the control size, and
 * has the button act on the press.
 */
#include "TWActionMenuButtonCell.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStyleOption>

namespace {

qreal arrowSide(appkit::ControlSize controlSize)
{
    switch (controlSize) {
    case appkit::ControlSize::Regular:
        return 9;
    case appkit::ControlSize::Small:
        return 7;
    case appkit::ControlSize::Mini:
        return 5;
    }
    return 9;
}

} // namespace

TWActionMenuButtonCell::TWActionMenuButtonCell(QWidget *parent) : appkit::ButtonCell(parent)
{
    setSendsActionOnMouseDown(true);
}

void TWActionMenuButtonCell::drawInteriorWithFrame(QPainter &painter, const QRectF &frame)
{
    const qreal side = arrowSide(controlSize());
    QStyleOption option;
    option.initFrom(this);
    // The arrow ends 2 points above the bottom. Aligning rounds outward: a side of 9 centred at x
    // = 16 spans 11.5 to 20.5 and becomes 11 to 21.
    option.rect = QRectF(frame.center().x() - side / 2, frame.bottom() - side - 2, side, side).toAlignedRect();
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
}
