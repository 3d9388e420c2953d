/*
 * Shows the full text of an item view cell that is too small for it. helpEvent() asks
 * expansionFrameWithFrame() for the area the cell would need; an empty answer closes the tip, any
 * other puts a shared tip window over the cell. The tip paints through drawWithExpansionFrame() of
 * the delegate that showed it, and watches the view's viewport to know when to close.
 */
#include "TWBugFixExpansionOnWrapTextFieldCell.h"

#include <QtCore/QPointer>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

namespace {

// The tip window: draws one cell through its delegate and goes away when the pointer leaves the cell, a button or
// key is pressed or the view scrolls.
class ExpansionToolTip : public QWidget {
public:
    ExpansionToolTip() : QWidget(nullptr, Qt::ToolTip | Qt::BypassGraphicsProxyWidget)
    {
        setObjectName(QStringLiteral("TWExpansionToolTip"));
        setAttribute(Qt::WA_DeleteOnClose);
    }

    void showCell(const TWBugFixExpansionOnWrapTextFieldCell *cell, QAbstractItemView *view,
                  const QStyleOptionViewItem &option, const QModelIndex &index, const QRect &frame)
    {
        // The filter must leave the former viewport, or events there would close a tip that now
        // belongs to another view. Installing it again on the same viewport does not double it.
        if (m_view && m_view->viewport() != view->viewport())
            m_view->viewport()->removeEventFilter(this);
        m_cell = cell;
        m_view = view;
        m_option = option;
        m_index = index;
        // Kept apart from the tip's larger frame: the pointer must stay within the cell itself, in
        // viewport coordinates.
        m_cellRect = option.rect;
        view->viewport()->installEventFilter(this);
        setPalette(option.palette);
        setFont(option.font);
        setGeometry(QRect(view->viewport()->mapToGlobal(frame.topLeft()), frame.size()));
        show();
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The delegate or the row can go away while the tip is open; then nothing is drawn.
        if (!m_cell || !m_index.isValid())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), m_option.palette.brush(QPalette::Base));
        QStyleOptionViewItem option = m_option;
        option.rect = rect();
        m_cell->drawWithExpansionFrame(&painter, rect(), option, m_index);
        painter.setPen(m_option.palette.color(QPalette::Mid));
        // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle, hence
        // the smaller one.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
            if (!m_cellRect.contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                close();
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::Hide:
            close();
            break;
        default:
            break;
        }
        // The tip only watches; the view still gets the event.
        return false;
    }

private:
    QPointer<const TWBugFixExpansionOnWrapTextFieldCell> m_cell;
    QPointer<QAbstractItemView> m_view;
    QStyleOptionViewItem m_option;
    QPersistentModelIndex m_index;
    QRect m_cellRect;
};

// One tip serves the whole program; its deletion after closing turns this pointer null, and the
// next request makes a new one.
QPointer<ExpansionToolTip> &currentExpansionToolTip()
{
    static QPointer<ExpansionToolTip> tip;
    return tip;
}

} // namespace

TWBugFixExpansionOnWrapTextFieldCell::TWBugFixExpansionOnWrapTextFieldCell(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QRect TWBugFixExpansionOnWrapTextFieldCell::expansionFrameWithFrame(const QStyleOptionViewItem &option,
                                                                    const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (cell.text.isEmpty())
        return {};
    const QRect frame = option.rect;
    // Wrapped text grows downwards, a single line to the right. A cell 120 by 20 whose wrapped
    // text needs a height of 54 gets a frame of 120 by 54; needing 18, it gets none.
    if (cell.features & QStyleOptionViewItem::WrapText) {
        const int height = sizeHint(cell, index).height();
        return height > frame.height() ? QRect(frame.topLeft(), QSize(frame.width(), height)) : QRect();
    }
    // The width the cell wants for its whole line, margins and decoration included.
    const int needed = sizeHint(cell, index).width();
    if (needed <= frame.width())
        return {};
    return {frame.topLeft(), QSize(needed, frame.height())};
}

void TWBugFixExpansionOnWrapTextFieldCell::drawWithExpansionFrame(QPainter *painter, const QRect &frame,
                                                                  const QStyleOptionViewItem &option,
                                                                  const QModelIndex &index) const
{
    QStyleOptionViewItem wrapping = option;
    wrapping.features |= QStyleOptionViewItem::WrapText;
    // paint() works in the option's rectangle, so the frame has to replace the cell's own.
    wrapping.rect = frame;
    paint(painter, wrapping, index);
}

bool TWBugFixExpansionOnWrapTextFieldCell::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                                     const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // A cell with tip text of its own keeps the ordinary tip.
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid() ||
        index.data(Qt::ToolTipRole).isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QRect frame = expansionFrameWithFrame(option, index);
    if (frame.isEmpty()) {
        if (currentExpansionToolTip())
            currentExpansionToolTip()->close();
        return false;
    }
    if (!currentExpansionToolTip())
        currentExpansionToolTip() = new ExpansionToolTip;
    currentExpansionToolTip()->showCell(this, view, option, index, frame);
    return true;
}
