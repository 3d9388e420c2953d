/*
 * Paints a check box in the middle of a list cell and flips the medium's value on a click, without
 * an editor widget. Painting and hit testing both take the box from buttonRectForCellFrame, so
 * they agree on its place, and its size follows the last row size style. A left release on the box
 * ends in performClickAtIndex; other events go to the base class.
 */
#include "TWCheckboxButtonMediaListTableCellView.h"

#include "TWManagedAbstractMedium.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

TWCheckboxButtonMediaListTableCellView::TWCheckboxButtonMediaListTableCellView(QString keyPath, QObject *parent)
    : TWMediaListTableCellView(QStringLiteral("checkboxCell"), std::move(keyPath), parent)
{}

void TWCheckboxButtonMediaListTableCellView::adjustSizeForMediaTableViewRowSizeStyle(int rowSizeStyle)
{
    TWMediaListTableCellView::adjustSizeForMediaTableViewRowSizeStyle(rowSizeStyle);
    static constexpr qreal heights[] = {10, 12, 14};
    // Styles 1, 2 and 3 give 10, 12 and 14; values outside are clamped, so 0 gives 10 and 7 gives
    // 14.
    m_buttonHeight = heights[std::clamp(rowSizeStyle, 1, 3) - 1];
}

QRectF TWCheckboxButtonMediaListTableCellView::buttonRectForCellFrame(const QRectF &cellFrame) const
{
    // In a cell 40 by 20 at the origin, a box of 12 lies at x 14, y 4.
    return QRectF(cellFrame.center().x() - m_buttonHeight / 2, cellFrame.center().y() - m_buttonHeight / 2,
                  m_buttonHeight, m_buttonHeight);
}

bool TWCheckboxButtonMediaListTableCellView::performClickAtIndex(const QModelIndex &index)
{
    const auto medium = mediumAtIndex(index);
    if (!medium)
        return false;
    // A value that is not set reads as false, so the first click writes true.
    return writeValue(*medium, !valueForMedium(*medium).toBool());
}

void TWCheckboxButtonMediaListTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    const auto medium = mediumAtIndex(index);
    if (!medium)
        return;
    QStyleOptionButton box;
    // Widens the box to whole pixels: a top of 6.5 and a bottom of 18.5 become 6 and 19.
    box.rect = buttonRectForCellFrame(option.rect).toAlignedRect();
    box.state = QStyle::State_Active;
    box.state |= valueForMedium(*medium).toBool() ? QStyle::State_On : QStyle::State_Off;
    if (isEditableForMedium(medium.get()))
        box.state |= QStyle::State_Enabled;
    box.palette = option.palette;
    // The option may carry no widget; the application's style then draws the box.
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
}

QWidget *TWCheckboxButtonMediaListTableCellView::createEditor(QWidget *, const QStyleOptionViewItem &,
                                                              const QModelIndex &) const
{
    // The box toggles in place; there is nothing to type.
    return nullptr;
}

bool TWCheckboxButtonMediaListTableCellView::editorEvent(QEvent *event, QAbstractItemModel *model,
                                                         const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The target reaches 3 points beyond the box on each side, so a box of 12 takes clicks
        // over 18.
        if (mouse->button() == Qt::LeftButton &&
            buttonRectForCellFrame(option.rect).adjusted(-3, -3, 3, 3).contains(mouse->position()))
            return performClickAtIndex(index);
    }
    return TWMediaListTableCellView::editorEvent(event, model, option, index);
}
