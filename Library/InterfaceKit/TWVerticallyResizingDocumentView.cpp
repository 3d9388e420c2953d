/*
 * Keeps a scroll area's content widget at the left of the viewport, at least as wide as the
 * viewport and as tall as its content. When the widget gets a new parent, event() has
 * addConstraintsToStayInsideClipView put a resize filter on that parent, provided it is a scroll
 * area's viewport. Viewport resizes, layout requests and style changes then all lead to
 * stayInsideClipView, which sets the geometry from sizeHint and the viewport's width.
 */
#include "TWVerticallyResizingDocumentView.h"

#include "ScrollView.h"

#include <QtCore/QEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

TWVerticallyResizingDocumentView::TWVerticallyResizingDocumentView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    // The geometry has to be set first, because the call below records this->width() and not its
    // argument.
    setGeometry(frame);
    commonAwakeWithInitialWidth(frame.width());
}

TWVerticallyResizingDocumentView::~TWVerticallyResizingDocumentView() = default;

void TWVerticallyResizingDocumentView::commonAwakeWithInitialWidth(double width)
{
    Q_UNUSED(width);
    // Zero stands for "not recorded yet", so a view made with no width can still record one on a
    // later call.
    if (m_initialWidth != 0)
        return;
    m_initialWidth = this->width();
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    updateGeometry();
}

QAbstractScrollArea *TWVerticallyResizingDocumentView::enclosingScrollArea() const
{
    // A scroll area's document view lives in its viewport.
    QWidget *viewport = parentWidget();
    auto *scrollArea = viewport ? qobject_cast<QAbstractScrollArea *>(viewport->parentWidget()) : nullptr;
    // The grandparent may be a scroll area that keeps this widget somewhere other than its
    // viewport, which does not count.
    return scrollArea && scrollArea->viewport() == viewport ? scrollArea : nullptr;
}

QSize TWVerticallyResizingDocumentView::sizeHint() const
{
    double width = m_initialWidth;
    if (QAbstractScrollArea *scrollArea = enclosingScrollArea()) {
        QScrollBar *scroller = scrollArea->verticalScrollBar();
        // The policy is tested, not visibility, so the preferred width does not jump when a bar
        // comes and goes as needed. With an initial width of 300 and a bar of 15 the hint is 285;
        // with an overlay bar or none it stays 300.
        const bool hasScroller = scroller && scrollArea->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        // Our scroll views say which scrollers they use; elsewhere the style decides.
        const auto *scrollView = qobject_cast<const appkit::ScrollView *>(scrollArea);
        const bool overlay =
            scrollView ? scrollView->scrollerStyle() == appkit::ScrollView::ScrollerStyle::Overlay
                       : scroller && scroller->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, scroller);
        if (hasScroller && !overlay)
            width -= scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller);
    }
    // Without a layout QWidget's hint has height -1, which stayInsideClipView raises to 0.
    const int height = layout() ? layout()->sizeHint().height() : QWidget::sizeHint().height();
    return QSize(qRound(width), height);
}

void TWVerticallyResizingDocumentView::addConstraintsToStayInsideClipView()
{
    // A parent that is not a scroll area's viewport gives null here, which ends the old watch and
    // starts none.
    QWidget *viewport = enclosingScrollArea() ? parentWidget() : nullptr;
    if (viewport == m_watchedViewport) {
        stayInsideClipView();
        return;
    }
    if (m_watchedViewport)
        m_watchedViewport->removeEventFilter(this);
    m_watchedViewport = viewport;
    if (viewport)
        viewport->installEventFilter(this);
    stayInsideClipView();
}

void TWVerticallyResizingDocumentView::stayInsideClipView()
{
    if (!m_watchedViewport || m_watchedViewport != parentWidget())
        return;
    // The stretch to the trailing edge gives way to the preferred width, never the other way round.
    const int width = qMax(sizeHint().width(), m_watchedViewport->width());
    // Wrapped content needs its height at the width just chosen, not at the preferred one. With a
    // preferred width of 285, a viewport of 400 gives 400 and one of 200 gives 285.
    const int height =
        layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    // Keeping y() preserves the vertical scroll position while the size changes.
    setGeometry(0, y(), width, qMax(height, 0));
}

bool TWVerticallyResizingDocumentView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        addConstraintsToStayInsideClipView();
        break;
    case QEvent::StyleChange:
        // The scroll bars may have turned into overlays or back.
        updateGeometry();
        stayInsideClipView();
        break;
    case QEvent::LayoutRequest:
        stayInsideClipView();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool TWVerticallyResizingDocumentView::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: the base class's result lets the viewport go on to handle its
    // own resize.
    if (watched == m_watchedViewport && event->type() == QEvent::Resize)
        stayInsideClipView();
    return QWidget::eventFilter(watched, event);
}

void TWVerticallyResizingDocumentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Show the scroll bars for a moment, so that the user sees the content's new extent.
    if (QAbstractScrollArea *scrollArea = enclosingScrollArea()) {
        scrollArea->verticalScrollBar()->update();
        scrollArea->horizontalScrollBar()->update();
    }
}
