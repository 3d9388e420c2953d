#include "TWTextLineView.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>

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
    return {0, fontMetrics().height()};
}

QSize TWTextLineView::minimumSizeHint() const
{
    return sizeHint();
}

void TWTextLineView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, rect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), m_text,
                          foregroundRole());
}

void TWTextLineView::changeEvent(QEvent *event)
{
    // A new font changes the line's height.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
