/*
 * Paints an icon centred at a size set from outside, whatever the widget's own size; that size is
 * also the size hint.
 */
#include "TWSourceListResizingImageView.h"

#include <QtGui/QPainter>

TWSourceListResizingImageView::TWSourceListResizingImageView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TWSourceListResizingImageView::setImage(const QIcon &image)
{
    m_image = image;
    update();
}

void TWSourceListResizingImageView::setIntrinsicContentSize(const QSize &size)
{
    if (size == m_intrinsicContentSize)
        return;
    m_intrinsicContentSize = size;
    updateGeometry();
}

void TWSourceListResizingImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    // A 16-point icon in a 30 by 24 frame lands at (7, 4).
    const QRect target(
        QPoint((width() - m_intrinsicContentSize.width()) / 2, (height() - m_intrinsicContentSize.height()) / 2),
        m_intrinsicContentSize);
    m_image.paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}
