/*
 * Draws a single line of text, shortened with an ellipsis to the width the widget was given. The
 * size hint leaves the text out, so new text needs only a repaint, whereas a new font needs a new
 * layout. The full text stays available as the accessible name and, when cut, as the tooltip.
 */
#include "TWTextLineView.h"

#include <QtCore/QEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolTip>

void TWTextLineView::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    update();
}

QSize TWTextLineView::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The width is the margins alone; a font 15 high with margins of 2 above and below asks for a
    // height of 19.
    return {margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize TWTextLineView::minimumSizeHint() const
{
    return sizeHint();
}

bool TWTextLineView::isCut() const
{
    return fontMetrics().horizontalAdvance(m_text) > contentsRect().width();
}

bool TWTextLineView::event(QEvent *event)
{
    // A line cut for want of room shows whole as the tooltip.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isCut())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), m_text, this);
        else
            QToolTip::hideText();
        // The event counts as handled even when nothing is shown; a tooltip set explicitly goes to
        // QWidget instead.
        return true;
    }
    return QWidget::event(event);
}

void TWTextLineView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                          fontMetrics().elidedText(m_text, Qt::ElideRight, area.width()), foregroundRole());
}

void TWTextLineView::changeEvent(QEvent *event)
{
    // A new font changes the line's height.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
