/*
 * Turns a left press on the handle into a reorder drag run by the source's parent. The press puts
 * up an application-wide closed hand and an event filter, with one flag standing for both; a
 * release or the destructor takes them down again.
 */
#include "TWSourceListGrabberImageView.h"

#include "TWExpectImageNamed.h"
#include "TWOrderedHeaderSourceViewController.h"
#include "TWSourceListTableRowView.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

TWSourceListGrabberImageView::TWSourceListGrabberImageView(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::OpenHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

TWSourceListGrabberImageView::~TWSourceListGrabberImageView()
{
    // Override cursors belong to the application, so a view destroyed during a drag would
    // otherwise leave the closed hand up.
    popClosedHand();
}

void TWSourceListGrabberImageView::mousePressEvent(QMouseEvent *event)
{
    // The row's context menu: the press goes on to the list.
    if (event->button() != Qt::LeftButton || event->modifiers().testFlag(Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    // Accepted even when no drag can start, so such a press does not reach the row.
    event->accept();
    TWSourceViewController *source = m_tableRowView ? m_tableRowView->sourceViewController() : nullptr;
    auto *parent = source ? dynamic_cast<TWOrderedHeaderSourceViewController *>(source->parentSource()) : nullptr;
    if (!m_allowsDragging || !parent)
        return;
    QApplication::setOverrideCursor(Qt::ClosedHandCursor);
    m_closedHandPushed = true;
    // The drag may hide this row: the release is watched for wherever it lands.
    qApp->installEventFilter(this);
    // Comes last so that a release arriving during this call already finds the flag and the filter
    // in place.
    parent->beginDragToReorderChildSource(source, *event);
}

void TWSourceListGrabberImageView::mouseReleaseEvent(QMouseEvent *event)
{
    popClosedHand();
    QWidget::mouseReleaseEvent(event);
}

void TWSourceListGrabberImageView::popClosedHand()
{
    // The same release can come through the filter and then the widget's own handler; the flag
    // lets just one cursor be restored.
    if (!m_closedHandPushed)
        return;
    m_closedHandPushed = false;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

bool TWSourceListGrabberImageView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease)
        popClosedHand();
    return QWidget::eventFilter(watched, event);
}

void TWSourceListGrabberImageView::paintEvent(QPaintEvent *)
{
    const QImage image = TWExpectImageNamed::imageNamed(QStringLiteral("SourceListGrabber"), true);
    if (image.isNull())
        return;
    QPainter painter(this);
    const QSizeF size = image.deviceIndependentSize();
    painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image);
}
