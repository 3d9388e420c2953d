/*
 * Lets the cell's layout run, then undoes its horizontal effect on the two subviews. Showing the
 * cell records their frames; each later resize or layout request while visible puts the recorded x
 * and text width back, then records the result. Replacing a subview drops the record, so the next
 * pass starts from the new view's own frame.
 */
#include "TWConstrainedTableCellView.h"

#include <QtCore/QEvent>

namespace {

QRect frameOf(const QWidget *view)
{
    return view ? view->geometry() : QRect();
}

} // namespace

TWConstrainedTableCellView::TWConstrainedTableCellView(QWidget *parent) : QWidget(parent) {}

TWConstrainedTableCellView::~TWConstrainedTableCellView() = default;

void TWConstrainedTableCellView::setImageView(QWidget *imageView)
{
    m_imageView = imageView;
    m_framesRemembered = false;
}

void TWConstrainedTableCellView::setTextField(QWidget *textField)
{
    m_textField = textField;
    m_framesRemembered = false;
}

bool TWConstrainedTableCellView::event(QEvent *event)
{
    // Qt hands these events to the cell's layout before the cell sees them, so the subviews have already been
    // laid out again here: put their horizontal frames back as they were kept.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
        rememberFrames();
        break;
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        // While hidden the layout has its way; the next Show takes the result as the new frames to
        // keep.
        if (isVisible())
            restoreHorizontalFrames();
        break;
    default:
        break;
    }
    return handled;
}

void TWConstrainedTableCellView::rememberFrames()
{
    m_imageViewFrame = frameOf(m_imageView);
    m_textFieldFrame = frameOf(m_textField);
    m_framesRemembered = true;
}

void TWConstrainedTableCellView::restoreHorizontalFrames()
{
    if (!m_framesRemembered) {
        rememberFrames();
        return;
    }
    if (m_imageView && m_imageView->x() != m_imageViewFrame.x())
        m_imageView->move(m_imageViewFrame.x(), m_imageView->y());
    if (m_textField) {
        // With x 24 and width 100 kept, a layout result of (30, 4, 160, 18) becomes (24, 4, 100,
        // 18): y and height stay as laid out.
        QRect frame = m_textField->geometry();
        if (frame.x() != m_textFieldFrame.x())
            frame.moveLeft(m_textFieldFrame.x());
        if (frame.width() != m_textFieldFrame.width())
            frame.setWidth(m_textFieldFrame.width());
        if (frame != m_textField->geometry())
            m_textField->setGeometry(frame);
    }
    // Takes over the new vertical values; the horizontal ones are those just put back.
    rememberFrames();
}
